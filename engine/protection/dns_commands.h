#pragma once

#include <cstddef>
#include <string>

// The netsh command lines of DNS leak protection. Adapter names are placed inside double quotes
// on a cmd.exe command line, so only names cmd.exe cannot read as syntax may go there.
namespace tavrel {

// False for a name holding ", %, !, ^, &, |, <, > or a control character (a line break above all):
// inside quotes cmd.exe would still expand or end on them.
bool IsCmdSafeAdapterName(const std::string& name);

// "netsh interface ipv4|ipv6 delete dns name=\"NAME\" all"
std::string DeleteDnsCommand(const char* family, const std::string& name);
// "netsh interface ipv4 set dns name=\"NAME\" static SERVER primary validate=no"
std::string SetStaticDnsCommand(const std::string& name, const std::string& server);
// "netsh interface ipv4 add dns name=\"NAME\" SERVER index=N validate=no"
std::string AddDnsCommand(const std::string& name, const std::string& server, size_t index);
// "netsh interface ipv4|ipv6 set dns name=\"NAME\" dhcp"
std::string SetDhcpDnsCommand(const char* family, const std::string& name);

}  // namespace tavrel
