#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavrel {

// The API rewrite applied to a configuration file in place: only ports the core listens on are moved
// off busy ones; statistics, policy and API members are added when missing. api_address is set when
// an API member was added. False when the file is missing or cannot be written.
bool InjectApiConfigFile(const std::filesystem::path& path, std::optional<std::string>* api_address);

// The address the file's "api" object names, if any.
std::optional<std::string> DetectApiAddressFile(const std::filesystem::path& path);

// A whole file as text; empty when it cannot be opened.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path);

}  // namespace tavrel
