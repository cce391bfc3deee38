/*
 * Finds the physical uplink by choosing a physical default route from the forwarding table. It
 * falls back to parsing ipconfig output when the read fails or no such route is found. The
 * fingerprint reads the same table and changes nothing. Name resolution uses the OS resolver and
 * returns dotted addresses, without duplicates, in first-seen order.
 */
#include "engine/vpn/physical_gateway.h"

#include <algorithm>

#include "engine/text/pattern_failure.h"
#include "engine/text/regex.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/bypass_plan.h"
#include "engine/vpn/forward_table.h"
#include "engine/vpn/tunnel_interface.h"
#include "engine/vpn/vpn_service.h"
#include "os/console_pipe.h"

namespace tavrel {

namespace {

// The first gateway ipconfig prints that is not the tunnel's own: a stale tunnel route also shows
// there, and bypass routes through it would loop back into the tunnel.
std::string GatewayFromIpconfig() {
  std::string output;
  if (!os::ReadCommandOutput("ipconfig", &output)) return std::string();
  static const Regex kGateway(R"(Default Gateway[^:]*:[\s]+(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}))");
  std::string gateway, error;
  kGateway.ForEachMatch(
      output,
      [&](const RegexMatch& m) {
        // A match naming the tunnel gateway leaves gateway empty and the callback true; the first
        // other address fills it and turns the callback false.
        if (m.Str(1) != kTunnelGateway) gateway = m.Str(1);
        return gateway.empty();
      },
      &error);
  if (!error.empty()) LogPatternFailure("DetectPhysicalGateway", error);
  if (!gateway.empty()) TunnelLog("diag: gateway from ipconfig fallback=" + gateway);
  return gateway;
}

}  // namespace

std::string DetectPhysicalGateway() {
  const ForwardTableRead table = ReadForwardTable();
  if (table.ok())
    if (const auto route = ChoosePhysicalDefaultRoute(table.rows, FindTunnelIfIndex()))
      return route->next_hop;
  return GatewayFromIpconfig();
}

std::string PhysicalUplinkFingerprint() {
  const ForwardTableRead table = ReadForwardTable();
  return table.ok() ? UplinkFingerprint(table.rows, FindTunnelIfIndex()) : std::string();
}

std::vector<std::string> ResolveAllIpv4(const std::string& host) {
  std::vector<uint32_t> addresses;
  std::vector<std::string> out;
  // A nonzero result from the resolver means failure and gives an empty list.
  if (os::ResolveIpv4(host, &addresses) != 0) return out;
  for (const uint32_t a : addresses)
    if (std::string dotted = os::FormatIpv4(a); std::find(out.begin(), out.end(), dotted) == out.end())
      out.push_back(std::move(dotted));
  return out;
}

std::string ResolveServerIpv4(const std::string& host) {
  if (IsIpv4Literal(host)) return host;
  const std::vector<std::string> addresses = ResolveAllIpv4(host);
  return addresses.empty() ? std::string() : addresses.front();
}

}  // namespace tavrel
