// The three SOCKS port searches: the port is always a port, and the very port of an object that
// carries the tag or protocol searched for.
#include <cstddef>
#include <cstdint>

#include "engine/proxy/inbound_socks_port.h"
#include "engine/vpn/socks_port_search.h"
#include "fuzz/fuzz_support.h"
#include "plugin/socks_port.h"

using namespace tavrel;
using namespace tavrel::fuzz;

namespace {

bool IsSocksTag(const json& o) {
  // A missing tag compares as null, which matches none of the three names.
  const json& tag = o.contains("tag") ? o["tag"] : json();
  return tag == "in_proxy" || tag == "socks-in" || tag == "socks";
}
bool IsSocksProtocol(const json& o) {
  return o.contains("protocol") && o["protocol"] == "socks";
}

// Some object for which `qualifies` holds has this port.
template <typename Q>
bool SomeObjectHasPort(const json& root, uint16_t port, Q qualifies) {
  bool found = false;
  auto visit = [&](const json& o) {
    // A port counts only as an unsigned JSON number, so 1080.0 or a negative value never matches,
    // even where == would compare equal.
    if (qualifies(o) && o.contains("port") && o["port"].is_number_unsigned() && o["port"] == port) found = true;
  };
  ForEachObject(root, visit);
  return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = Input(data, size);
  const SocksPortSearch vpn = FindVpnSocksPort(in);
  const uint16_t plugin = ExtractSocksPort(in);
  const uint16_t inbound = ExtractInboundSocksPort(in);
  // Every search falls back to a default instead of 0, so 0 from any of the three, on any input,
  // breaks the rule.
  Check(vpn.port != 0 && plugin != 0 && inbound != 0, "a SOCKS port is never 0");
  // In effect, a kDefault source must come with kDefaultSocksPort, while any other source may
  // report any port, the default number included.
  Check((vpn.source == SocksPortSource::kDefault) == (vpn.port == kDefaultSocksPort) ||
            vpn.source != SocksPortSource::kDefault,
        "the default source comes with the default port");
  // Duplicates are excluded because the tree keeps one value per key, so a port read from the
  // earlier member would not be found in it.
  if (!IsConfigObject(in) || HasDuplicateKeys(in)) return 0;
  const json root = json::parse(in);
  const auto tagged = [](const json& o) { return IsSocksTag(o); };
  const auto socks = [](const json& o) { return IsSocksProtocol(o); };
  const auto either = [](const json& o) { return IsSocksTag(o) || IsSocksProtocol(o); };
  // A tagged-inbound result must be some tagged object's port; any other non-default source must
  // be the port of an object whose protocol is "socks".
  if (vpn.source == SocksPortSource::kTaggedInbound)
    Check(SomeObjectHasPort(root, vpn.port, tagged), "the tagged port is the tagged object's", in);
  else if (vpn.source != SocksPortSource::kDefault)
    Check(SomeObjectHasPort(root, vpn.port, socks), "the SOCKS port is the socks object's", in);
  // A result equal to kDefaultSocksPort is not checked, since it may come either from the fallback
  // or from the configuration.
  if (plugin != kDefaultSocksPort)
    Check(SomeObjectHasPort(root, plugin, either), "the plugin's port is a SOCKS object's", in);
  if (inbound != kDefaultSocksPort) {
    // The probe port is accepted from an object tagged exactly "in_proxy", from a socks-protocol
    // object, or from any object in some "inbounds" array, where the port's type is not checked.
    bool ok = SomeObjectHasPort(root, inbound, [](const json& o) { return o.value("tag", json()) == "in_proxy"; }) ||
              SomeObjectHasPort(root, inbound, socks);
    auto in_inbounds = [&](const json& o) {
      if (o.contains("inbounds") && o["inbounds"].is_array())
        for (const auto& e : o["inbounds"])
          if (e.is_object() && e.contains("port") && e["port"] == inbound) ok = true;
    };
    ForEachObject(root, in_inbounds);
    Check(ok, "the probe port is an inbound's", in);
  }
  return 0;
}
