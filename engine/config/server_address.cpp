/*
 * Finds the VPN server host by trying a fixed list of regex patterns in order; the first match
 * that yields a usable host wins. Each pattern captures a quoted "address" or "endpoint" value
 * within a bounded window after an anchor key. A pattern error is logged and the next pattern is
 * tried. When nothing usable is found, only the configuration's size and a credential-redacted
 * excerpt are logged.
 */
#include "engine/config/server_address.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "engine/config/redaction.h"
#include "engine/text/pattern_failure.h"
#include "engine/text/regex.h"

namespace tavrel {

namespace {

constexpr size_t kExcerptLength = 500;

// Compiled once on first call; the list ends in nullptr, and its order decides which match wins.
const Regex* const* Patterns() {
  static const Regex outbounds(R"re("outbounds"[\s\S]{0,2000}?"address"\s*:\s*"([^"]+)")re");
  static const Regex protocol(
      R"re("protocol"\s*:\s*"(?:vless|vmess|trojan|shadowsocks|hysteria)"[\s\S]{0,1000}?"address"\s*:\s*"([^"]+)")re");
  static const Regex vnext(R"re("vnext"[\s\S]{0,1000}?"address"\s*:\s*"([^"]+)")re");
  static const Regex servers(R"re("servers"[\s\S]{0,1000}?"address"\s*:\s*"([^"]+)")re");
  static const Regex wireguard(
      R"re("protocol"\s*:\s*"wireguard"[\s\S]{0,2000}?"endpoint"\s*:\s*"([^"]+)")re");
  static const Regex* const all[] = {&outbounds, &protocol, &vnext, &servers, &wireguard, nullptr};
  return all;
}

bool IsLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// A host name, an IPv4 text or an IPv6 address: what can go into a route and a routing rule as is.
bool IsPlainHost(const std::string& host) {
  // A longer text cannot be a host name.
  if (host.empty() || host.size() > 253) return false;
  // Any colon marks the text as IPv6, so only hex digits, colons and dots are allowed; ports are
  // stripped beforehand by CleanServerAddress.
  const bool ipv6 = host.find(':') != std::string::npos;
  for (unsigned char c : host) {
    const bool ok = ipv6 ? (std::isxdigit(c) || c == ':' || c == '.')
                         : (c < 0x80 && (std::isalnum(c) || c == '-' || c == '.' || c == '_'));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string CleanServerAddress(const std::string& candidate) {
  // "[2001:db8::1]:443" gives "2001:db8::1", and "example.com:443" gives "example.com". Bare IPv6
  // text with several colons, or text with a leading colon, is returned unchanged.
  const size_t close = candidate.find(']');
  if (candidate.size() > 2 && candidate[0] == '[' && close != std::string::npos)
    return candidate.substr(1, close - 1);
  const size_t colon = candidate.find(':');
  if (colon != std::string::npos && colon != 0 && std::count(candidate.begin(), candidate.end(), ':') == 1)
    return candidate.substr(0, colon);
  return candidate;
}

std::string ExtractServerAddress(const std::string& config) {
  for (const Regex* const* re = Patterns(); *re; ++re) {
    RegexMatch m;
    std::string error;
    // A failed search with an empty error means no match; either way the next pattern is tried.
    if (!(*re)->Search(config, &m, &error)) {
      if (!error.empty()) LogPatternFailure("ExtractServerAddress", error);
      continue;
    }
    // A value with an escape in it is no plain address (its text may end at an escaped quote).
    const std::string value = m.Str(1);
    const std::string host = CleanServerAddress(value);
    // A loopback or unusable host does not end the search; a later pattern may still find the
    // server.
    if (value.find('\\') != std::string::npos || !IsPlainHost(host) || IsLoopback(host)) continue;
    std::cerr << "VPN Service: Extracted server address: " << host << std::endl;
    return host;
  }
  // The configuration holds credentials: show its size and a redacted excerpt only.
  const std::string redacted = RedactCredentials(config);
  std::cerr << "VPN Service: Could not extract server address. Config is " << config.size()
            << " bytes; first " << kExcerptLength << " chars, credentials redacted:" << std::endl
            << redacted.substr(0, kExcerptLength) << std::endl;
  return std::string();
}

}  // namespace tavrel
