#pragma once

#include <filesystem>

namespace tavrel::os::linux_host {

// The folder that holds the simulated Windows machine: TAVREL_SIMHOST, or a default under the
// temp directory.
std::filesystem::path SimhostDirectory();

// Stand-ins for cmd.exe, netsh, route and ipconfig: TAVREL_TOOLS_DIR, or "tools" beside the executable.
std::filesystem::path ToolsDirectory();

}  // namespace tavrel::os::linux_host
