#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tavrel {

// Where the proxy engine looks for xray.exe, in order: four places from the current directory,
// three from its parent, the roaming application data and program files folders when known, and
// nine beside the main executable when its path is known.
std::vector<std::filesystem::path> XrayExecutableCandidates(
    const std::filesystem::path& cwd, const std::optional<std::filesystem::path>& app_data,
    const std::optional<std::filesystem::path>& program_files,
    const std::optional<std::filesystem::path>& exe_dir);

// Folders that may hold the core's geoip.dat, in order: the core's own, the current directory, then
// five under the executable's data\flutter_assets when its path is known.
std::vector<std::filesystem::path> XrayAssetFolders(const std::filesystem::path& xray_dir,
                                                    const std::filesystem::path& cwd,
                                                    const std::optional<std::filesystem::path>& exe_dir);

// The searches on this machine: a candidate that cannot be examined is skipped.
std::optional<std::filesystem::path> LocateXrayExecutable();
std::optional<std::filesystem::path> LocateXrayAssets(const std::filesystem::path& xray);

}  // namespace tavrel
