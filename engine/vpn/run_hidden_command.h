#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// Runs "cmd.exe /C " + command hidden (cmd.exe from the system directory, which is also its
// working directory) and waits up to timeout_ms, then terminates it and everything it started.
// True exactly when it started, ended in time and exited with 0. Never throws.
bool RunHiddenCommand(const std::string& command, uint32_t timeout_ms, bool log_failure_exit) noexcept;

}  // namespace tavrel
