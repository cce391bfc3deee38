#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tavrel {

enum class CoreQueryResult { kNotStarted, kEnded, kTimedOut };

// Runs "\"xray\" arguments" hidden with standard output and error on one pipe, read while it runs
// (a large answer would otherwise fill the pipe and hold the query). A query still running at the
// time-out is terminated; output then holds what had arrived.
CoreQueryResult RunCoreQuery(const std::filesystem::path& xray, const std::string& arguments,
                             std::chrono::milliseconds timeout, std::string* output);

}  // namespace tavrel
