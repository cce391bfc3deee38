#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "os/linux/simhost/machine.h"

// The console tools the engine runs, acting on the simulated machine. Each takes its arguments
// without the program name and returns the exit code the real tool would.
namespace tavrel::tools {

int RouteTool(const std::vector<std::string>& args);
int NetshTool(const std::vector<std::string>& args);
int IpconfigTool(const std::vector<std::string>& args);

std::string Lower(std::string text);

inline constexpr char kNetshBadSyntax[] =
    "The syntax supplied for this command is not valid. Check help for the correct syntax.";
// netsh's way of failing: the message and a blank line on standard output, exit code 1.
int NetshFail(const std::string& message);
// Runs change on the adapter named name; netsh's answers when there is none or the change fails.
int NetshOnAdapter(const std::string& name,
                   const std::function<std::string(simhost::Machine&, simhost::Adapter&)>& change);
// "interface ip|ipv4|ipv6 set|add|delete dns|dnsservers ...", or kNotADnsCommand for other commands.
inline constexpr int kNotADnsCommand = -1;
int NetshDnsCommand(const std::vector<std::string>& args);

// A decimal count of up to nine digits, as the tools take metrics and interface indexes.
std::optional<uint32_t> ParseCount(const std::string& text);

// "key=value" arguments with the key's letter case ignored; other arguments are left out.
std::map<std::string, std::string> NamedArguments(const std::vector<std::string>& args, size_t first);

}  // namespace tavrel::tools
