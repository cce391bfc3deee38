// Host and subnet routes through the physical gateway for what must not enter the tunnel. Only
// IPv4 literals, computed masks and resolved addresses reach a route command.
#include <algorithm>
#include <iostream>

#include "engine/recovery/recovery_journal.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/bypass_plan.h"
#include "engine/vpn/forward_table.h"
#include "engine/vpn/physical_gateway.h"
#include "engine/vpn/run_hidden_command.h"
#include "engine/vpn/tunnel_interface.h"
#include "engine/vpn/vpn_service.h"

namespace tavrel {

namespace {

// Each route command may run for up to 15 seconds.
constexpr uint32_t kRouteTimeoutMs = 15000;

void DeleteRoute(const std::string& destination) {
  RunHiddenCommand(RouteDeleteCommand(destination), kRouteTimeoutMs, false);
}

// The networks of the physical interfaces (their direct routes), which need no route of ours.
std::vector<ForwardRow> AttachedNetworks() {
  // Route type 3 marks a direct, on-link route.
  constexpr uint32_t kRouteTypeDirect = 3;
  const ForwardTableRead table = ReadForwardTable();
  const uint32_t tunnel = FindTunnelIfIndex();
  std::vector<ForwardRow> attached;
  // table.rows and table.raw.rows are read at the same index. Rows on the tunnel interface are
  // left out, so the tunnel's own network never counts as LAN.
  for (size_t i = 0; i < table.rows.size(); ++i)
    if (table.raw.rows[i].type == kRouteTypeDirect && table.raw.rows[i].if_index != tunnel)
      attached.push_back(table.rows[i]);
  return attached;
}

void AddHostRoute(const std::string& address, const std::string& gateway) {
  // The journal record is written before the command runs, so it exists even if the process ends
  // right after the route is added.
  JournalChange(HostRouteRecord(address));
  RunHiddenCommand(HostRouteCommand(address, gateway), kRouteTimeoutMs, true);
}

}  // namespace

std::string VpnService::BypassGateway() {
  // Detected once and cached. An empty result is not kept, so the next call detects again.
  if (physical_gateway_.empty()) physical_gateway_ = DetectPhysicalGateway();
  return physical_gateway_;
}

void VpnService::AddServerBypass(const std::string& server_ip, const std::string& gateway) {
  // Both values go into a command line, so anything but an IPv4 literal skips the whole bypass.
  if (!IsIpv4Literal(server_ip) || !IsIpv4Literal(gateway)) {
    std::cerr << "VPN Service: skipping bypass routes, server or gateway is not an IPv4 address" << std::endl;
    return;
  }
  // Any earlier route to the address is deleted before the host route through the gateway is
  // added.
  DeleteRoute(server_ip);
  // Kept so that AddHostBypass does not route the server address a second time.
  server_ip_ = server_ip;
  const std::string server_route = HostRouteCommand(server_ip, gateway);
  std::cerr << "VPN Service: Adding bypass route: " << server_route << std::endl;
  JournalChange(HostRouteRecord(server_ip));
  RunHiddenCommand(server_route, kRouteTimeoutMs, true);
  // The two public DNS resolvers also get host routes through the physical gateway, with the same
  // delete-then-add.
  DeleteRoute("8.8.8.8");
  DeleteRoute("1.1.1.1");
  std::cerr << "VPN Service: Adding DNS bypass routes..." << std::endl;
  AddHostRoute("8.8.8.8", gateway);
  AddHostRoute("1.1.1.1", gateway);
}

void VpnService::AddHostBypass(const std::string& entry) {
  const auto host = HostForBypassEntry(entry);
  // An empty entry is skipped silently; any other entry without a host is logged.
  if (!host) {
    if (!entry.empty()) TunnelLog("bypass: no host route possible for '" + entry + "'");
    return;
  }
  const std::vector<std::string> addresses =
      IsIpv4Literal(*host) ? std::vector<std::string>{*host} : ResolveAllIpv4(*host);
  if (addresses.empty()) {
    TunnelLog("bypass: could not resolve '" + *host + "'");
    return;
  }
  const std::string gateway = BypassGateway();
  if (gateway.empty()) {
    TunnelLog("bypass: no physical gateway, skipping routes for '" + *host + "'");
    return;
  }
  for (const auto& address : addresses) {
    if (stopping_) return;  // a Stop waits for this thread
    // Addresses already routed, whether the server's or an earlier entry's, are skipped, so
    // repeated hosts add no duplicate routes.
    if (address == server_ip_ ||
        std::find(bypass_hosts_.begin(), bypass_hosts_.end(), address) != bypass_hosts_.end())
      continue;
    DeleteRoute(address);
    TunnelLog("bypass: " + *host + " -> " + address);
    AddHostRoute(address, gateway);
    bypass_hosts_.push_back(address);
  }
}

void VpnService::AddLanBypassRoutes() {
  // Does nothing without subnets, or when no gateway is found.
  if (bypass_subnets_.empty()) return;
  const std::string gateway = BypassGateway();
  if (gateway.empty()) return;
  // The direct routes are read once for all subnets.
  const std::vector<ForwardRow> attached = AttachedNetworks();
  for (const auto& entry : bypass_subnets_) {
    if (stopping_) return;  // a Stop waits for this thread
    const SubnetRoute route = ParseBypassSubnet(entry);
    if (route.problem == SubnetRoute::Problem::kMalformed) {
      std::cerr << "VPN Service: skipping malformed bypass subnet: " << entry << std::endl;
      continue;
    }
    if (route.problem == SubnetRoute::Problem::kNotIpv4) {
      std::cerr << "VPN Service: skipping non-IPv4 bypass subnet: " << entry << std::endl;
      continue;
    }
    if (InsideAttachedNetwork(route.network, route.mask, attached)) {
      std::cerr << "VPN Service: skipping bypass subnet already on-link: " << entry << std::endl;
      continue;
    }
    // The delete names mask and gateway, so it only matches a route of exactly this form before
    // the add.
    RunHiddenCommand(SubnetRouteDeleteCommand(route.network, route.mask, gateway), kRouteTimeoutMs, false);
    const std::string command = SubnetRouteCommand(route.network, route.mask, gateway);
    std::cerr << "VPN Service: Adding LAN bypass route: " << command << std::endl;
    RunHiddenCommand(command, kRouteTimeoutMs, true);
  }
}

}  // namespace tavrel
