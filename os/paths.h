#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavrel::os {

// Full path of the process's main executable (GetModuleFileNameW of the exe).
std::filesystem::path ModuleFilePath();

std::filesystem::path CurrentDirectory();

// GetTempPath2W where the system has it (a service then gets a folder ordinary users cannot
// write), else GetTempPathW: the account's temporary folder; empty when it cannot be read.
std::filesystem::path TempDirectory();

// GetSystemDirectoryW ("C:\Windows\System32"); empty when it cannot be read.
std::filesystem::path SystemDirectory();

// "C:\ProgramData" on Windows.
std::filesystem::path ProgramDataDirectory();

// Names and values are UTF-8 (the wide environment on Windows).
std::optional<std::string> GetEnv(const std::string& name);
bool SetEnv(const std::string& name, const std::string& value);
bool UnsetEnv(const std::string& name);

}  // namespace tavrel::os
