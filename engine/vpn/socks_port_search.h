#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

inline constexpr uint16_t kDefaultSocksPort = 10807;

// The "port" after the first inbound tagged in_proxy, socks-in or socks; and the "port" within 500
// characters after a "protocol": "socks". The plugin's search uses the same two.
inline constexpr char kTaggedSocksPortPattern[] =
    R"re("tag"\s*:\s*"(?:in_proxy|socks-in|socks)"[\s\S]*?"port"\s*:\s*(\d+))re";
inline constexpr char kSocksProtocolPortPattern[] =
    R"re("protocol"\s*:\s*"socks"[\s\S]{0,500}?"port"\s*:\s*(\d+))re";

// Which search found the core's SOCKS port for tun2socks.
enum class SocksPortSource { kTaggedInbound, kSocksProtocol, kReverseSearch, kDefault };

struct SocksPortSearch {
  uint16_t port = kDefaultSocksPort;
  SocksPortSource source = SocksPortSource::kDefault;
};

// Three patterns in turn on the configuration as received; a number too large for an int counts
// as no match. The port keeps the low 16 bits of the number.
SocksPortSearch FindVpnSocksPort(const std::string& config);

// The progress line the connect pipeline prints for the result.
std::string DescribeSocksPortSearch(const SocksPortSearch& search);

}  // namespace tavrel
