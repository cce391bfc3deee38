#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrel::os::linux_host {

// Splits an 8-bit Windows command line as the C runtime does for argv: the program name ends at
// the closing quote or the first blank; later arguments follow the backslash-and-quote rules.
std::vector<std::string> SplitWindowsCommandLine(const std::string& command_line);

// For "cmd.exe /C REST" (any case, any path to cmd): REST, exactly as written.
std::optional<std::string> CmdInterpreterCommand(const std::string& command_line);

// Exit code that Windows would report for a child that died of a signal.
uint32_t ExitCodeForSignal(int signal_number);

// The shell reports a command that crashed as 128 + signal; cmd.exe passes the crash code on.
uint32_t InterpreterExitCode(int shell_status);

}  // namespace tavrel::os::linux_host
