#include "plugin/socks_port.h"

#include "engine/text/pattern_failure.h"
#include "engine/text/regex.h"
#include "engine/text/text_scan.h"
#include "engine/vpn/socks_port_search.h"

namespace tavrel {

uint16_t ExtractSocksPort(const std::string& config) {
  static const Regex tagged(kTaggedSocksPortPattern);
  static const Regex protocol(kSocksProtocolPortPattern);
  RegexMatch m;
  std::string error;
  bool found = tagged.Search(config, &m, &error);
  if (!found) found = protocol.Search(config, &m, &error);
  if (!error.empty()) LogPatternFailure("ExtractSocksPort", error);
  if (!found) return kDefaultSocksPort;
  const auto value = text::ParseInt32(m.Str(1));
  if (!value || *value < 1 || *value > 65535) return kDefaultSocksPort;
  return static_cast<uint16_t>(*value);
}

}  // namespace tavrel
