#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// Runs "cmd.exe /C " + command hidden and waits up to timeout_ms, terminating it after that.
// True exactly when it started, ended in time and exited with 0. Never throws.
bool RunHiddenCommand(const std::string& command, uint32_t timeout_ms, bool log_failure_exit) noexcept;

}  // namespace tavrel
