/*
 * Finds the local SOCKS inbound port in the core's configuration text using a JsonOutline of its
 * members, without building a JSON tree. FindVpnSocksPort tries three searches in order: an object
 * whose "tag" names a known inbound; a "protocol": "socks" object whose "port" follows within 500
 * characters; and one whose "port" precedes within 300. If none finds a port, it falls back to
 * kDefaultSocksPort. Each search walks the members in outline order and returns at the first
 * object that qualifies, so a bad port value there ends that search instead of moving on.
 * DescribeSocksPortSearch turns the result and its source into a progress line.
 */
#include "engine/vpn/socks_port_search.h"

#include <algorithm>

#include "engine/config/json_outline.h"
#include "engine/text/text_scan.h"

namespace tavrel {

namespace {

// The member's plain string value, when it is one.
std::string_view PlainString(const std::string_view text, const JsonMember& m) {
  // A value that is not a string, or whose closing quote was not found, gives empty. The substring
  // drops both quotes: a value spanning begin 10 to end 17, written "socks", yields substr(11, 5).
  if (m.value.first != '"' || m.value.end == kNoPos) return {};
  return text.substr(m.value.begin + 1, m.value.end - m.value.begin - 2);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The object's "port" member written as a number, or nullptr.
const JsonMember* PortMember(const JsonOutline& outline, const JsonContainer& object) {
  const JsonMember* port = outline.Member(&object, "port");
  // Only a value that starts with a digit counts, so a quoted "10808" or a negative number is not
  // a port.
  return port && IsDigit(port->value.first) ? port : nullptr;
}

std::optional<uint16_t> PortValue(const std::string_view text, const JsonMember& port) {
  const auto value = text::ParseInt32(text.substr(port.value.begin, port.value.end - port.value.begin));
  // A failed parse, 0 or 70000 all give nullopt.
  if (!value || *value < 1 || *value > 65535) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

}  // namespace

std::optional<uint16_t> TaggedObjectPort(const JsonOutline& outline, std::initializer_list<std::string_view> tags) {
  const std::string_view text = outline.Text();
  for (const JsonMember& tag : outline.Members()) {
    if (!outline.KeyIs(tag, "tag")) continue;
    const std::string_view value = PlainString(text, tag);
    // The tag must equal one of the listed tags exactly. Empty tags are skipped.
    if (value.empty() || std::find(tags.begin(), tags.end(), value) == tags.end()) continue;
    // The tag member's container is the object that holds it, so the port is looked up in that
    // same object, whether it is written before or after the tag.
    if (const JsonMember* port = PortMember(outline, outline.Container(tag.container))) return PortValue(text, *port);
  }
  return std::nullopt;
}

std::optional<uint16_t> SocksProtocolObjectPort(const JsonOutline& outline, SocksPortReach reach) {
  const std::string_view text = outline.Text();
  for (const JsonMember& protocol : outline.Members()) {
    if (!outline.KeyIs(protocol, "protocol") || PlainString(text, protocol) != "socks") continue;
    const JsonMember* port = PortMember(outline, outline.Container(protocol.container));
    if (!port) continue;
    // The distance runs from the end of one member's value to the key of the other: from the
    // protocol value to the port key when the port comes after, or from the port value to the
    // protocol key when it comes before.
    const bool after = port->key_pos > protocol.key_pos;
    const size_t distance = after ? port->key_pos - protocol.value.end : protocol.key_pos - port->value.end;
    if (distance <= (after ? reach.after : reach.before)) return PortValue(text, *port);
  }
  return std::nullopt;
}

SocksPortSearch FindVpnSocksPort(const std::string& config) {
  const JsonOutline outline(config);
  if (auto p = TaggedObjectPort(outline, {"in_proxy", "socks-in", "socks"}))
    return SocksPortSearch{*p, SocksPortSource::kTaggedInbound};
  // The second and third searches are the same function with mirrored reaches. A reach of 0 on one
  // side in practice limits the search to the other side.
  if (auto p = SocksProtocolObjectPort(outline, {500, 0})) return SocksPortSearch{*p, SocksPortSource::kSocksProtocol};
  if (auto p = SocksProtocolObjectPort(outline, {0, 300})) return SocksPortSearch{*p, SocksPortSource::kReverseSearch};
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
  // kDefault falls through to this warning, which reports the port in the result; for an empty
  // search that is kDefaultSocksPort.
  return "VPN Service: WARNING - Could not find SOCKS inbound in config, using default port " + port;
}

}  // namespace tavrel
