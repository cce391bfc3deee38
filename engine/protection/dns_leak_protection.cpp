// DNS leak protection: the physical adapters' DNS pointed at a dead end with their metric raised,
// the tunnel's own DNS servers, the resolver policy and the WFP guard; and the way back.
#include <atomic>
#include <string>
#include <vector>

#include "engine/protection/dns_commands.h"
#include "engine/protection/dns_guard.h"
#include "engine/protection/dns_restore.h"
#include "engine/protection/hand_set_dns.h"
#include "engine/protection/resolver_policy.h"
#include "engine/protection/tunnel_adapter_name.h"
#include "engine/recovery/recovery_journal.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/run_hidden_command.h"
#include "engine/vpn/vpn_service.h"
#include "os/ip_helper.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace {

constexpr char kDeadEndDns[] = "127.0.0.1";
constexpr uint32_t kPhysicalMetric = 5000;
constexpr size_t kMostTunnelServers = 3;
constexpr uint32_t kIfTypeSoftwareLoopback = 24;

void LogUnsafeName() {
  TunnelLog("dns-leak: skipped adapter with unsafe name");
}

// Saves the IPv4 metric and sets it to 5000 with the automatic metric off, once the whole saved
// setting is in the recovery journal.
void RaiseMetric(SavedDnsSetting& s) {
  os::IpInterfaceEntry row;
  const bool read = os::GetIpv4InterfaceEntry(s.if_index, &row) == 0;
  if (read) {
    s.metric_saved = true;
    s.metric = row.metric;
    s.automatic_metric = row.use_automatic_metric;
  }
  JournalChange(DnsSettingRecord(s));
  if (!read) return;
  row.use_automatic_metric = false;
  row.metric = kPhysicalMetric;
  if (os::SetIpv4InterfaceEntry(row) == 0) TunnelLog("dns-leak: raised metric on " + s.name);
}

SavedDnsSetting Neutralize(const os::AdapterAddresses& a, const std::string& name) {
  SavedDnsSetting s;
  s.name = name;
  s.if_index = a.if_index;
  s.luid = a.luid;
  s.dhcp_enabled = a.dhcp_enabled;
  // Unreadable settings: an adapter without DHCP can only have its servers by hand.
  s.dns_by_hand = DnsServersSetByHand(a.adapter_name).value_or(!a.dhcp_enabled);
  for (const auto& server : a.dns_servers)
    if (server != "0.0.0.0") s.ipv4_servers.push_back(server);
  RaiseMetric(s);
  RunHiddenCommand(DeleteDnsCommand("ipv4", name), 1500, false);
  RunHiddenCommand(DeleteDnsCommand("ipv6", name), 1500, false);
  RunHiddenCommand(SetStaticDnsCommand(name, kDeadEndDns), 1500, true);
  TunnelLog("dns-leak: neutralized DNS on " + name + " (" + std::to_string(s.ipv4_servers.size()) +
            " v4 server(s) saved)");
  return s;
}

// Every active physical adapter neutralised and saved; the tunnel adapter's LUID, 0 when absent.
// A Stop waits for this thread: once it has begun, no further adapter is changed.
uint64_t NeutralizePhysicalAdapters(std::vector<SavedDnsSetting>& saved, const std::atomic<bool>& stopping) {
  os::AdapterQuery query;
  query.include_all_interfaces = false;
  query.skip_anycast = true;
  std::vector<os::AdapterAddresses> adapters;
  bool size_query_failed = false;
  if (os::GetAdaptersAddresses(query, &adapters, &size_query_failed) != 0) {
    if (size_query_failed) TunnelLog("dns-leak: GetAdaptersAddresses size failed");
    return 0;
  }
  uint64_t tunnel_luid = 0;
  for (const auto& a : adapters) {
    if (stopping) break;
    if (a.friendly_name.empty() || a.if_type == kIfTypeSoftwareLoopback || !a.up) continue;
    const std::string name = os::WideToUtf8(a.friendly_name);
    if (IsTunnelAdapterName(name)) {
      tunnel_luid = a.luid;
      continue;
    }
    if (name.empty()) continue;
    if (!IsCmdSafeAdapterName(name)) {
      LogUnsafeName();
      continue;
    }
    saved.push_back(Neutralize(a, name));
  }
  return tunnel_luid;
}

// The configuration's servers that are plain dotted quads, or the fallback pair.
std::vector<std::string> TunnelDnsServers(const std::vector<std::string>& configured) {
  std::vector<std::string> servers;
  for (const auto& s : configured)
    if (os::ParseIpv4(s)) servers.push_back(s);
  if (servers.empty()) servers = {"9.9.9.9", "149.112.112.112"};
  return servers;
}

void SetTunnelDns(const std::string& if_name, const std::vector<std::string>& servers) {
  if (!IsCmdSafeAdapterName(if_name)) {
    LogUnsafeName();
    return;
  }
  RunHiddenCommand(SetStaticDnsCommand(if_name, servers.front()), 2500, true);
  for (size_t i = 1; i < servers.size() && i < kMostTunnelServers; ++i)
    RunHiddenCommand(AddDnsCommand(if_name, servers[i], i + 1), 2500, true);
  RunHiddenCommand(DeleteDnsCommand("ipv6", if_name), 1500, false);
}

void RestoreAll(std::vector<SavedDnsSetting>& saved) {
  DnsGuard::Instance().Remove();
  RestoreSmartResolution();
  for (const auto& s : saved) {
    if (RestoreOneAdapter(s)) JournalUndone(RecordKind::kDnsSetting, std::to_string(s.if_index));
    TunnelLog("dns-leak: restored DNS on " + s.name);
  }
  saved.clear();
  FlushDnsCache();
}

}  // namespace

void VpnService::ApplyDnsLeakProtection(const std::string& if_name) {
  // The previous session's restore first, so the adapters' own servers are what gets saved.
  WaitForDnsRestores(kDnsRestoreWait);
  std::lock_guard lock(DnsStateMutex());
  RestoreAll(saved_dns_settings_);
  const uint64_t tunnel_luid = NeutralizePhysicalAdapters(saved_dns_settings_, stopping_);
  // A Stop has begun: what was saved goes back in its clean-up; nothing more is armed.
  if (stopping_) return;
  const std::vector<std::string> servers = TunnelDnsServers(os_dns_servers_);
  SetTunnelDns(if_name, servers);
  DisableSmartResolution();
  if (tunnel_luid != 0)
    DnsGuard::Instance().Install(tunnel_luid);
  else
    TunnelLog("dns-leak: WARNING Tavrel LUID missing \xE2\x80\x94 WFP DNS guard skipped");
  FlushDnsCache();
  TunnelLog("dns-leak: Tavrel OS DNS set to " + servers[0] + (servers.size() >= 2 ? " / " + servers[1] : ""));
}

void VpnService::RestoreDnsSettings() {
  std::lock_guard lock(DnsStateMutex());
  RestoreAll(saved_dns_settings_);
}

}  // namespace tavrel
