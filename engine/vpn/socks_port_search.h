#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tavrel {

class JsonOutline;

inline constexpr uint16_t kDefaultSocksPort = 10807;

// Which search found the core's SOCKS port for tun2socks.
enum class SocksPortSource { kTaggedInbound, kSocksProtocol, kReverseSearch, kDefault };

struct SocksPortSearch {
  uint16_t port = kDefaultSocksPort;
  SocksPortSource source = SocksPortSource::kDefault;
};

// The searches below take the "port" of the very object that holds the "tag" or "protocol" they
// look for, never a later object's. The first such object with a "port" decides; a number outside
// 1..65535 counts as no match.

// The "port" of the first object tagged with one of the tags, written before or after the tag.
std::optional<uint16_t> TaggedObjectPort(const JsonOutline& outline, std::initializer_list<std::string_view> tags);

// Where the "port" of a "protocol": "socks" object may stand: after the protocol (within `after`
// characters of it), before it (within `before` characters), or either.
struct SocksPortReach {
  size_t after = 0;
  size_t before = 0;
};
inline constexpr size_t kAnyDistance = static_cast<size_t>(-1);

std::optional<uint16_t> SocksProtocolObjectPort(const JsonOutline& outline, SocksPortReach reach);

// The tagged inbound (in_proxy, socks-in, socks), then a "protocol": "socks" object with its "port"
// within 500 characters after it, then one with its "port" within 300 characters before it.
SocksPortSearch FindVpnSocksPort(const std::string& config);

// The progress line the connect pipeline prints for the result.
std::string DescribeSocksPortSearch(const SocksPortSearch& search);

}  // namespace tavrel
