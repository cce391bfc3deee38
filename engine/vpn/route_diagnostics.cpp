/*
 * Answers, each with its own system query, whether the tunnel adapter exists, holds its address
 * and owns the IPv4 default path, and writes the answers as a block of "diag:" lines. Each check
 * reads the forward table or adapter list itself, so two checks in one block may see different
 * moments of the routing state. The checks that involve the tunnel look up its interface index
 * through FindTunnelIfIndex on every call. LogConnectDiagnostics runs the checks in a fixed order
 * and ends with a listing of every IPv4 default route.
 */
#include "engine/vpn/route_diagnostics.h"

#include <algorithm>
#include <vector>

#include "engine/protection/wintun_holder.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/forward_table.h"
#include "engine/vpn/tunnel_interface.h"
#include "engine/vpn/vpn_service.h"

namespace tavrel {

namespace {

// Probe destination for GetBestRoute. The log texts below spell the same address out, so a change
// here must be made there too. It must stay a parseable dotted quad, because its parse result is
// dereferenced unchecked.
constexpr char kBestRouteProbe[] = "1.0.0.1";

const char* YesNo(bool b) {
  return b ? "yes" : "no";
}

void LogDefaultRouteListing() {
  const ForwardTableRead table = ReadForwardTable();
  // The size-query failure is tested before ok() so that it gets its own message. Both failures
  // return without writing a count line.
  if (table.raw.size_query_failed) return TunnelLog("diag: GetIpForwardTable size failed");
  if (!table.ok()) return TunnelLog("diag: GetIpForwardTable failed");
  int count = 0;
  for (const auto& r : table.rows) {
    // Only default routes are listed. For example, one physical default and one default via the
    // tunnel give two "default via" lines and count=2.
    if (!IsDefaultRoute(r)) continue;
    TunnelLog("diag: IPv4 default via " + r.next_hop + " if=" + std::to_string(r.if_index) +
              " metric=" + std::to_string(r.metric));
    ++count;
  }
  TunnelLog("diag: IPv4 default route count=" + std::to_string(count));
}

}  // namespace

bool AdapterListed() {
  return !WintunHolder::FindTunnelAdapterName().empty();
}

bool TunnelHasAddress() {
  std::vector<os::AdapterAddresses> adapters;
  if (!ListTunnelAdapters(&adapters)) return false;
  return std::any_of(adapters.begin(), adapters.end(), [](const os::AdapterAddresses& a) {
    const auto& ips = a.ipv4_addresses;
    return std::find(ips.begin(), ips.end(), kTunnelAddress) != ips.end();
  });
}

bool TunnelDefaultListed() {
  const ForwardTableRead table = ReadForwardTable();
  return table.ok() && HasTunnelDefaultRoute(table.rows, FindTunnelIfIndex());
}

bool TunnelDefaultMetricWins() {
  const ForwardTableRead table = ReadForwardTable();
  return table.ok() && TunnelDefaultMetricWinsIn(table.rows, FindTunnelIfIndex());
}

bool BestRouteViaTunnel() {
  os::Ipv4ForwardRow best;
  if (const uint32_t err = os::GetBestRoute(*os::ParseIpv4(kBestRouteProbe), &best); err != 0) {
    // A failed lookup answers false and says so in the log. The note tells the reader that
    // RouteWins may still accept a winning metric.
    TunnelLog("diag: GetBestRoute(1.0.0.1) failed err=" + std::to_string(err) +
              " (ignored if table metric wins)");
    return false;
  }
  const ForwardRow row = ToForwardRow(best);
  TunnelLog("diag: best_route 1.0.0.1 via " + row.next_hop + " if=" + std::to_string(row.if_index) +
            " metric=" + std::to_string(row.metric));
  return IsRouteViaTunnel(row, FindTunnelIfIndex());
}

bool BestRouteAvoidsTunnel() {
  os::Ipv4ForwardRow best;
  // Here a failed lookup also answers false, so "avoids" is claimed only when a route was actually
  // found and it goes elsewhere.
  if (os::GetBestRoute(*os::ParseIpv4(kBestRouteProbe), &best) != 0) return false;
  return !IsRouteViaTunnel(ToForwardRow(best), FindTunnelIfIndex());
}

bool Ipv6DefaultPresent() {
  std::vector<os::IpForwardRow2> rows;
  if (os::GetIpv6ForwardTable2(&rows) != 0) return false;
  return std::any_of(rows.begin(), rows.end(), [](const os::IpForwardRow2& r) {
    // An IPv6 default is any row whose prefix is ::/0. The family test keeps out any other row of
    // length 0.
    return r.prefix_family == os::kAfInet6 && r.prefix_length == 0;
  });
}

void LogConnectDiagnostics(const std::string& gateway, const std::string& server_ip) {
  TunnelLog("=== connect diagnostics begin ===");
  TunnelLog(std::string("diag: adapter_listed=") + YesNo(AdapterListed()));
  TunnelLog(std::string("diag: adapter_ip_10.0.85.2=") + YesNo(TunnelHasAddress()));
  TunnelLog(std::string("diag: default_listed_Tavrel=") + YesNo(TunnelDefaultListed()));
  TunnelLog(std::string("diag: default_metric_wins=") + YesNo(TunnelDefaultMetricWins()));
  // BestRouteViaTunnel writes its own best_route line, so it runs before the summary line that
  // reports its answer.
  const bool best_via_tunnel = BestRouteViaTunnel();
  TunnelLog(std::string("diag: best_route_via_Tavrel=") + YesNo(best_via_tunnel));
  TunnelLog(std::string("diag: ipv6_default_present=") + YesNo(Ipv6DefaultPresent()));
  // An empty gateway is shown as "(empty)" rather than left blank. The server line is left out
  // entirely when there is no server address.
  TunnelLog("diag: physical_gateway=" + (gateway.empty() ? std::string("(empty)") : gateway));
  if (!server_ip.empty()) TunnelLog("diag: server_bypass_ip=" + server_ip);
  LogDefaultRouteListing();
  TunnelLog("=== connect diagnostics end ===");
}

}  // namespace tavrel
