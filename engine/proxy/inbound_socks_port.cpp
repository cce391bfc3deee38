/*
 * Finds the local port that delay probes should go through by walking the configuration with
 * JsonOutline. It tries three sources in falling priority and then falls back to a default. Each
 * step returns a port only when one is found in range; otherwise the next step is tried.
 */
#include "engine/proxy/inbound_socks_port.h"

#include "engine/config/json_outline.h"
#include "engine/text/text_scan.h"
#include "engine/vpn/socks_port_search.h"

namespace tavrel {

namespace {

// The "port" of the first element of the first "inbounds" array that has one.
std::optional<uint16_t> FirstInboundPort(const JsonOutline& outline) {
  const std::string_view text = outline.Text();
  // Only the first member keyed "inbounds" is examined: if it isn't an array, or no element has a
  // numeric port, the result is empty and no later "inbounds" member is tried.
  for (const JsonMember& inbounds : outline.Members()) {
    if (!outline.KeyIs(inbounds, "inbounds")) continue;
    const JsonContainer* list = outline.ArrayOf(inbounds.value);
    if (!list) return std::nullopt;
    const JsonMember* port = nullptr;
    outline.ForEachElement(*list, [&](const JsonSpan& element) {
      const JsonMember* p = outline.Member(outline.ObjectOf(element), "port");
      // Only a value starting with a digit counts, so a quoted "1080" is skipped; port is set
      // once, so the first element with a numeric port wins.
      if (!port && p && p->value.first >= '0' && p->value.first <= '9') port = p;
    });
    if (!port) return std::nullopt;
    const auto value = text::ParseInt32(text.substr(port->value.begin, port->value.end - port->value.begin));
    // Example: "port": 70000 is out of range, so the result is empty and ExtractInboundSocksPort
    // falls back to its default.
    if (!value || *value < 1 || *value > 65535) return std::nullopt;
    return static_cast<uint16_t>(*value);
  }
  return std::nullopt;
}

}  // namespace

uint16_t ExtractInboundSocksPort(const std::string& config) {
  const JsonOutline outline(config);
  if (auto p = TaggedObjectPort(outline, {"in_proxy"})) return *p;
  if (auto p = SocksProtocolObjectPort(outline, {kAnyDistance, kAnyDistance})) return *p;
  if (auto p = FirstInboundPort(outline)) return *p;
  return kDefaultSocksPort;
}

}  // namespace tavrel
