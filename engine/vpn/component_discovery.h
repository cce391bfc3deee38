#pragma once

#include <filesystem>
#include <vector>

namespace tavrel {

// Where xray.exe and tun2socks.exe are looked for, in order: four places from the current
// directory, then five beside the main executable (only when its path is known).
std::vector<std::filesystem::path> ComponentCandidates(const std::filesystem::path& cwd,
                                                       const std::filesystem::path& exe, const char* name);

}  // namespace tavrel
