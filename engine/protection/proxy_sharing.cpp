// One inbound firewall rule that opens the shared proxy ports to the local subnet while the VPN runs.
#include "engine/protection/proxy_sharing.h"

#include "engine/recovery/recovery_journal.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/run_hidden_command.h"
#include "engine/vpn/vpn_service.h"

namespace tavrel {

std::string JoinPorts(const std::vector<int32_t>& ports) {
  std::string joined;
  for (const int32_t port : ports) joined += (joined.empty() ? "" : ",") + std::to_string(port);
  return joined;
}

void DeleteProxySharingRule() {
  // netsh fails alike when there is no such rule: the record goes either way.
  RunHiddenCommand("netsh advfirewall firewall delete rule name=\"Tavrel Proxy Sharing\"", 1200, false);
  JournalUndone(RecordKind::kSharingRule);
}

void VpnService::OpenProxySharing() {
  DeleteProxySharingRule();
  if (share_proxy_ports_.empty()) return;
  const std::string ports = JoinPorts(share_proxy_ports_);
  TunnelLog("proxy-share: opening firewall for ports " + ports);
  JournalChange(PlainRecord(RecordKind::kSharingRule));
  RunHiddenCommand(
      "netsh advfirewall firewall add rule name=\"Tavrel Proxy Sharing\" dir=in action=allow "
      "protocol=TCP localport=" +
          ports + " profile=private,domain remoteip=LocalSubnet",
      15000, true);
}

}  // namespace tavrel
