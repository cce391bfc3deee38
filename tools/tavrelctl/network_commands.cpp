#include <string>

#include "engine/protection/proxy_sharing.h"
#include "engine/recovery/journal_replay.h"
#include "engine/vpn/physical_gateway.h"
#include "engine/vpn/route_diagnostics.h"
#include "engine/vpn/tunnel_interface.h"
#include "tools/tavrelctl/commands.h"

namespace tavrel::ctl {

namespace {

int Show(std::ostream& out) {
  const std::string gateway = DetectPhysicalGateway();
  out << "gateway: " << (gateway.empty() ? "(none)" : gateway) << "\n"
      << "uplink: " << PhysicalUplinkFingerprint() << "\n"
      << "tunnel-if: " << FindTunnelIfIndex() << "\n";
  LogConnectDiagnostics(gateway, "");
  return kExitOk;
}

// What a tunnel leaves behind when its process dies: its default routes and address, the host
// routes to the given addresses and the two DNS servers, and the sharing rule.
int Restore(const std::vector<std::string>& addresses, std::ostream& out) {
  const ReplayResult replay = ReplayRecoveryJournal();
  if (replay.undone > 0) out << "recovery records undone: " << replay.undone << "\n";
  if (replay.kept > 0) out << "recovery records kept: " << replay.kept << "\n";
  std::vector<std::string> hosts(addresses.begin(), addresses.end());
  hosts.insert(hosts.end(), {"8.8.8.8", "1.1.1.1"});
  DeleteHostRoutes(hosts);
  out << "tunnel default routes dropped: " << DropTunnelDefaultRoutes() << "\n";
  out << "tunnel address cleared: " << (ClearTunnelAddress() ? "yes" : "no") << "\n";
  DeleteProxySharingRule();
  return kExitOk;
}

}  // namespace

int RunNetworkCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
  if (args.size() == 1 && args[0] == "show") return Show(out);
  if (!args.empty() && args[0] == "restore") return Restore({args.begin() + 1, args.end()}, out);
  return kExitUsage;
}

}  // namespace tavrel::ctl
