#include "engine/proxy/inbound_socks_port.h"

#include "engine/text/pattern_failure.h"
#include "engine/text/regex.h"
#include "engine/text/text_scan.h"
#include "engine/vpn/socks_port_search.h"

namespace tavrel {

uint16_t ExtractInboundSocksPort(const std::string& config) {
  static const Regex in_proxy(R"re("tag"\s*:\s*"in_proxy"[\s\S]*?"port"\s*:\s*(\d+))re");
  static const Regex socks(R"re("protocol"\s*:\s*"socks"[\s\S]*?"port"\s*:\s*(\d+))re");
  static const Regex inbounds(R"re("inbounds"[\s\S]*?"port"\s*:\s*(\d+))re");
  for (const Regex* re : {&in_proxy, &socks, &inbounds}) {
    RegexMatch m;
    std::string error;
    if (!re->Search(config, &m, &error)) {
      if (!error.empty()) LogPatternFailure("ExtractInboundSocksPort", error);
      continue;
    }
    if (auto value = text::ParseInt32(m.Str(1))) return static_cast<uint16_t>(*value);
  }
  return kDefaultSocksPort;
}

}  // namespace tavrel
