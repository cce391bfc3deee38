/*
 * Builds netsh command lines as plain strings. Each one wraps the adapter name in double quotes
 * through Named and does no escaping of its own, so names must pass IsCmdSafeAdapterName before
 * they reach these builders.
 */
#include "engine/protection/dns_commands.h"

#include <algorithm>
#include <string_view>

namespace tavrel {

namespace {

std::string Named(const std::string& name) {
  return "name=\"" + name + "\"";
}

}  // namespace

bool IsCmdSafeAdapterName(const std::string& name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 names with non-ASCII letters stay usable. For example,
    // "Wi-Fi 2" is accepted and "A&B" is not.
    return u < 0x20 || u == 0x7F || std::string_view("\"%!^&|<>").find(c) != std::string_view::npos;
  });
}

std::string DeleteDnsCommand(const char* family, const std::string& name) {
  return std::string("netsh interface ") + family + " delete dns " + Named(name) + " all";
}

std::string SetStaticDnsCommand(const std::string& name, const std::string& server) {
  return "netsh interface ipv4 set dns " + Named(name) + " static " + server + " primary validate=no";
}

// The index is the server's 1-based place in netsh's list, so callers pass i + 1 and the second
// server (i = 1) gets index=2.
std::string AddDnsCommand(const std::string& name, const std::string& server, size_t index) {
  return "netsh interface ipv4 add dns " + Named(name) + " " + server + " index=" + std::to_string(index) +
         " validate=no";
}

std::string SetDhcpDnsCommand(const char* family, const std::string& name) {
  return std::string("netsh interface ") + family + " set dns " + Named(name) + " dhcp";
}

}  // namespace tavrel
