#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace tavrel {

inline constexpr uint64_t kTunnelLogRotateAbove = 5242880;  // 5 MiB; only a larger file rotates

// "<ProgramData>\Tavrel\logs".
std::filesystem::path TunnelLogDirectory();

// Appends one time-stamped line to the shared tunnel log. Never throws, never reports failure.
void TunnelLog(const std::string& message) noexcept;

// The bytes one call appends: "%Y-%m-%d %H:%M:%S", a blank, the message, a line end, with every
// line feed written as CR LF the way a text-mode stream writes it.
std::string FormatTunnelLogLine(const std::tm& local_time, const std::string& message);

}  // namespace tavrel
