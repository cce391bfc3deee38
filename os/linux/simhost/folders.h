#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tavrel::os::linux_host {

// The folder that holds the simulated Windows machine: TAVREL_SIMHOST, or a default under the
// temp directory.
std::filesystem::path SimhostDirectory();

// Stand-ins for cmd.exe, netsh, route and ipconfig: TAVREL_TOOLS_DIR, or "tools" beside the executable.
std::filesystem::path ToolsDirectory();

// The environment a child starts with: the process's own plus what os::SetEnv changed.
std::vector<std::string> ChildEnvironment();

}  // namespace tavrel::os::linux_host
