#pragma once

#include <filesystem>
#include <optional>

namespace tavrel::os {

enum class KnownFolder { kRoamingAppData, kProgramFiles };

// SHGetFolderPathW with CSIDL_APPDATA or CSIDL_PROGRAM_FILES; empty when the system does not know it.
std::optional<std::filesystem::path> KnownFolderPath(KnownFolder folder);

}  // namespace tavrel::os
