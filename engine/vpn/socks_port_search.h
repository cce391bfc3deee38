#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

inline constexpr uint16_t kDefaultSocksPort = 10807;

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
