#include "plugin/socks_port.h"

#include "engine/config/json_outline.h"
#include "engine/vpn/socks_port_search.h"

namespace tavrel {

uint16_t ExtractSocksPort(const std::string& config) {
  const JsonOutline outline(config);
  if (auto p = TaggedObjectPort(outline, {"in_proxy", "socks-in", "socks"})) return *p;
  // Without the engine's reverse search, a port written before the protocol counts here too.
  if (auto p = SocksProtocolObjectPort(outline, {500, kAnyDistance})) return *p;
  return kDefaultSocksPort;
}

}  // namespace tavrel
