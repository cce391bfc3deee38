// Making the tunnel adapter the machine's IPv4 default path, verified in the routing table.
#include <iostream>

#include "engine/protection/tunnel_adapter_name.h"
#include "engine/recovery/recovery_journal.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/route_diagnostics.h"
#include "engine/vpn/run_hidden_command.h"
#include "engine/vpn/vpn_service.h"

namespace tavrel {

namespace {

constexpr uint32_t kNetshTimeoutMs = 15000;

// The name comes from the adapter list; anything but a tunnel name never reaches netsh.
bool CheckInterfaceName(const std::string& if_name) {
  if (IsTunnelAdapterName(if_name)) return true;
  TunnelLog("ERROR: not a tunnel interface name, netsh not run: '" + if_name + "'");
  return false;
}

}  // namespace

VpnService::StepOutcome VpnService::AssignTunnelAddress(const std::string& if_name) {
  if (!CheckInterfaceName(if_name)) return StepOutcome::kFailed;
  const std::string set_address = "netsh interface ip set address name=\"" + if_name +
                                  "\" source=static addr=10.0.85.2 mask=255.255.255.0 gateway=none";
  std::cerr << "VPN Service: Executing: " << set_address << std::endl;
  JournalChange(PlainRecord(RecordKind::kTunnelAddress));
  RunHiddenCommand(set_address, kNetshTimeoutMs, true);
  if (!SleepWhileRunning(300)) return StepOutcome::kStopped;
  if (TunnelHasAddress()) return StepOutcome::kDone;
  TunnelLog("ERROR: Tavrel adapter missing 10.0.85.2 after set address");
  RunHiddenCommand(set_address, kNetshTimeoutMs, true);
  if (!SleepWhileRunning(400)) return StepOutcome::kStopped;
  return TunnelHasAddress() ? StepOutcome::kDone : StepOutcome::kFailed;
}

// The metric test first; the best-route test (and its diag line) only when that fails. A winning
// metric still needs the traffic to take the tunnel: a more specific route elsewhere beats it.
bool VpnService::RouteWins() {
  if (TunnelDefaultMetricWins()) return !BestRouteAvoidsTunnel();
  return BestRouteViaTunnel();
}

VpnService::StepOutcome VpnService::TakeOverDefaultRoute(const std::string& if_name) {
  if (!CheckInterfaceName(if_name)) return StepOutcome::kFailed;
  const std::string set_metric = "netsh interface ipv4 set interface interface=\"" + if_name + "\" metric=1";
  const std::string add_route =
      "netsh interface ip add route 0.0.0.0/0 \"" + if_name + "\" 10.0.85.1 metric=1";
  JournalChange(PlainRecord(RecordKind::kTunnelRoute));
  RunHiddenCommand(set_metric, kNetshTimeoutMs, true);
  std::cerr << "VPN Service: Adding default route: " << add_route << std::endl;
  RunHiddenCommand(add_route, kNetshTimeoutMs, true);
  if (!SleepWhileRunning(400)) return StepOutcome::kStopped;
  if (RouteWins()) return StepOutcome::kDone;
  TunnelLog("WARNING: default route missing/losing after first netsh add \u2014 retrying");
  RunHiddenCommand(set_metric, kNetshTimeoutMs, true);
  RunHiddenCommand(add_route, kNetshTimeoutMs, true);
  if (!SleepWhileRunning(500)) return StepOutcome::kStopped;
  return RouteWins() ? StepOutcome::kDone : StepOutcome::kFailed;
}

}  // namespace tavrel
