#pragma once

#include <filesystem>
#include <string>

namespace tavrel {

// True when path names an existing regular file. A file-system error other than "not found" is
// logged as "<log_prefix>cannot examine <path>: <reason>" and the candidate counts as absent.
bool IsRegularFileCandidate(const std::filesystem::path& path, const std::string& log_prefix) noexcept;

// True when something of that name exists (a folder counts), with the same error handling.
bool ExistsCandidate(const std::filesystem::path& path, const std::string& log_prefix) noexcept;

}  // namespace tavrel
