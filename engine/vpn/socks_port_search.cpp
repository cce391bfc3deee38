#include "engine/vpn/socks_port_search.h"

#include "engine/text/pattern_failure.h"
#include "engine/text/regex.h"
#include "engine/text/text_scan.h"

namespace tavrel {

SocksPortSearch FindVpnSocksPort(const std::string& config) {
  static const Regex tagged(kTaggedSocksPortPattern);
  static const Regex protocol(kSocksProtocolPortPattern);
  static const Regex reverse(R"re("port"\s*:\s*(\d+)[\s\S]{0,300}?"protocol"\s*:\s*"socks")re");
  const struct {
    const Regex* re;
    SocksPortSource source;
  } searches[] = {{&tagged, SocksPortSource::kTaggedInbound},
                  {&protocol, SocksPortSource::kSocksProtocol},
                  {&reverse, SocksPortSource::kReverseSearch}};
  for (const auto& s : searches) {
    RegexMatch m;
    std::string error;
    if (!s.re->Search(config, &m, &error)) {
      if (!error.empty()) LogPatternFailure("FindVpnSocksPort", error);
      continue;
    }
    if (auto value = text::ParseInt32(m.Str(1)))
      return SocksPortSearch{static_cast<uint16_t>(*value), s.source};
  }
  return SocksPortSearch{};
}

std::string DescribeSocksPortSearch(const SocksPortSearch& search) {
  const std::string port = std::to_string(search.port);
  switch (search.source) {
    case SocksPortSource::kTaggedInbound:
      return "VPN Service: Found tagged SOCKS inbound on port " + port;
    case SocksPortSource::kSocksProtocol:
      return "VPN Service: Found SOCKS protocol on port " + port;
    case SocksPortSource::kReverseSearch:
      return "VPN Service: Found SOCKS port (reverse search) " + port;
    case SocksPortSource::kDefault:
      break;
  }
  return "VPN Service: WARNING - Could not find SOCKS inbound in config, using default port " + port;
}

}  // namespace tavrel
