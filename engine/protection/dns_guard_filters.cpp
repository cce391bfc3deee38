/*
 * Turns the guard's constants into provider, sublayer and filter specifications, and adds filters
 * to an open engine. Every filter matches remote port 53 for one protocol. Permit filters add an
 * IPv4 remote-address condition at weight 15. Block filters add a
 * local-interface-not-equal-to-tunnel condition at weight 8. Within their shared sublayer the
 * heavier permit is evaluated first, so the core's resolvers stay reachable off the tunnel.
 */
#include "engine/protection/dns_guard_filters.h"

#include <string>

#include "engine/tunnel_log.h"

namespace tavrel {

namespace {

os::FilterCondition Protocol(bool tcp) {
  return {os::FilterField::kIpProtocol, os::FilterMatch::kEqual, tcp ? kIpProtocolTcp : kIpProtocolUdp};
}

os::FilterCondition DnsPort() {
  return {os::FilterField::kIpRemotePort, os::FilterMatch::kEqual, kDnsPort};
}

}  // namespace

os::ProviderSpec DnsGuardProvider() {
  return {kDnsGuardProviderKey, kDnsGuardProviderName, 0};
}

os::SublayerSpec DnsGuardSublayer() {
  return {kDnsGuardSublayerKey, kDnsGuardSublayerName, 0, kDnsGuardSublayerWeight};
}

// Built on the IPv4 connect layer only; the address is compared as the host-order value the header
// describes.
os::FilterSpec XrayDnsPermitFilterSpec(uint32_t address, bool tcp) {
  os::FilterSpec f;
  f.display_name = kPermitFilterName;
  f.layer = os::FilterLayer::kAleAuthConnectV4;
  f.sublayer_key = kDnsGuardSublayerKey;
  f.weight = kPermitFilterWeight;
  f.conditions = {
      Protocol(tcp), DnsPort(), {os::FilterField::kIpRemoteAddress, os::FilterMatch::kEqual, address}};
  f.action = os::FilterAction::kPermit;
  return f;
}

// The layer follows the address family, while the tunnel is excluded by its interface LUID in both
// families.
os::FilterSpec DnsBlockFilterSpec(uint64_t tunnel_luid, bool ipv6, bool tcp) {
  os::FilterSpec f;
  f.display_name = kBlockFilterName;
  f.layer = ipv6 ? os::FilterLayer::kAleAuthConnectV6 : os::FilterLayer::kAleAuthConnectV4;
  f.sublayer_key = kDnsGuardSublayerKey;
  f.weight = kBlockFilterWeight;
  f.conditions = {Protocol(tcp),
                  DnsPort(),
                  {os::FilterField::kIpLocalInterface, os::FilterMatch::kNotEqual, tunnel_luid}};
  f.action = os::FilterAction::kBlock;
  return f;
}

bool AddXrayDnsPermitFilter(os::FilterEngine& engine, uint32_t address, bool ipv6, bool tcp, uint64_t* id) {
  // Returns false for IPv6 before touching the engine, because the permit spec only has an IPv4
  // layer. Nothing is added and *id is not written.
  if (ipv6) return false;
  const uint32_t error = engine.AddFilter(XrayDnsPermitFilterSpec(address, tcp), id);
  if (error == 0) return true;
  TunnelLog("dns-guard: permit filter failed " + std::to_string(error));
  return false;
}

// On refusal, the log line carries the engine's error code together with the family and protocol,
// so each of the four block filters can be told apart.
bool AddDnsBlockFilter(os::FilterEngine& engine, uint64_t tunnel_luid, bool ipv6, bool tcp, uint64_t* id) {
  const uint32_t error = engine.AddFilter(DnsBlockFilterSpec(tunnel_luid, ipv6, tcp), id);
  if (error == 0) return true;
  TunnelLog("dns-guard: FwpmFilterAdd failed " + std::to_string(error) + (ipv6 ? " v6" : " v4") +
            (tcp ? " tcp" : " udp"));
  return false;
}

}  // namespace tavrel
