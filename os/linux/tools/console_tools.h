#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The console tools the engine runs, acting on the simulated machine. Each takes its arguments
// without the program name and returns the exit code the real tool would.
namespace tavrel::tools {

int RouteTool(const std::vector<std::string>& args);
int NetshTool(const std::vector<std::string>& args);
int IpconfigTool(const std::vector<std::string>& args);

std::string Lower(std::string text);

// A decimal count of up to nine digits, as the tools take metrics and interface indexes.
std::optional<uint32_t> ParseCount(const std::string& text);

// "key=value" arguments with the key's letter case ignored; other arguments are left out.
std::map<std::string, std::string> NamedArguments(const std::vector<std::string>& args, size_t first);

}  // namespace tavrel::tools
