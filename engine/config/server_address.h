#pragma once

#include <string>

namespace tavrel {

// The VPN server's host (a name, or an IPv4 or IPv6 address without brackets), or empty. An address
// written with escapes, or that is no plain host, counts as not found.
std::string ExtractServerAddress(const std::string& config);

// The host part of a matched address: inside brackets, before a single colon, or the whole text.
std::string CleanServerAddress(const std::string& candidate);

}  // namespace tavrel
