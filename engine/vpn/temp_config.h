#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavrel {

inline constexpr char kTempConfigFolder[] = "mirelo_vpn";

// Writes the core's configuration to temp_root\mirelo_vpn\vpn_config_<now_ms>.json. The folder is
// ours alone: created owner-only, refused when someone else made it or it is a link. The file is
// always a new one (never an existing file or a planted link), readable by us only; when the name is
// taken the next millisecond's is tried. Gives back the path; false on any failure. Never throws.
bool WriteTempConfigFile(const std::filesystem::path& temp_root, const std::string& config, int64_t now_ms,
                         std::filesystem::path* path) noexcept;

// The same for temp_root\folder\<prefix><now_ms>.json.
bool WritePrivateTempFile(const std::filesystem::path& temp_root, const char* folder, const char* prefix,
                          const std::string& config, int64_t now_ms, std::filesystem::path* path) noexcept;

// Milliseconds since 1970-01-01 00:00 UTC, for the file names: never the same number twice in this
// process (one past the last when the clock has not moved on), so files named at once differ.
int64_t FileNameMilliseconds();

}  // namespace tavrel
