#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavrel::os {

// Full path of the process's main executable (GetModuleFileNameW of the exe).
std::filesystem::path ModuleFilePath();

std::filesystem::path CurrentDirectory();

// GetTempPathW: the account's temporary folder; empty when it cannot be read.
std::filesystem::path TempDirectory();

// "C:\ProgramData" on Windows.
std::filesystem::path ProgramDataDirectory();

std::optional<std::string> GetEnv(const std::string& name);
bool SetEnv(const std::string& name, const std::string& value);
bool UnsetEnv(const std::string& name);

}  // namespace tavrel::os
