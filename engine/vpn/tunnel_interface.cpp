/*
 * Finds the tunnel adapter among the IPv4 adapters by friendly name, and removes what a session
 * put on the machine: default routes via the tunnel, the tunnel address, and host routes. Each
 * removal marks its recovery journal record undone only when nothing was left behind, so a later
 * recovery still knows what remains. Every function queries the system afresh, and none keeps
 * state between calls.
 */
#include "engine/vpn/tunnel_interface.h"

#include <algorithm>

#include "engine/protection/tunnel_adapter_name.h"
#include "engine/protection/wintun_holder.h"
#include "engine/recovery/recovery_journal.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/forward_table.h"
#include "engine/vpn/run_hidden_command.h"
#include "engine/vpn/vpn_service.h"
#include "os/text_encoding.h"

namespace tavrel {

namespace {

bool ListIpv4Adapters(std::vector<os::AdapterAddresses>* adapters) {
  os::AdapterQuery query;
  // Lists only IPv4 adapters and skips DNS servers; the callers need only names, indexes, LUIDs
  // and IPv4 addresses.
  query.include_all_interfaces = false;
  query.skip_dns_servers = true;
  query.ipv4_only = true;
  return os::GetAdaptersAddresses(query, adapters) == 0;
}

}  // namespace

bool ListTunnelAdapters(std::vector<os::AdapterAddresses>* adapters) {
  if (!ListIpv4Adapters(adapters)) return false;
  std::erase_if(*adapters, [](const os::AdapterAddresses& a) {
    // Friendly names are converted from wide text to UTF-8 before the name test.
    return !IsTunnelAdapterName(os::WideToUtf8(a.friendly_name));
  });
  return true;
}

uint32_t FindTunnelIfIndex() {
  std::vector<os::AdapterAddresses> adapters;
  if (!ListIpv4Adapters(&adapters)) return 0;
  std::vector<std::string> names;
  for (const auto& a : adapters) names.push_back(os::WideToUtf8(a.friendly_name));
  // names is filled in the same order as adapters, so the chosen position indexes adapters
  // directly.
  const auto chosen = ChooseTunnelAdapter(names, ExactNamePick::kLast);
  return chosen ? adapters[*chosen].if_index : 0;
}

void EnableTunnelInterface() {
  // The name reaches a command line only as a tunnel name: "Tavrel" or "Tavrel N".
  const std::string name = WintunHolder::FindTunnelAdapterName();
  if (name.empty()) return;
  // Waits up to 10 seconds and logs a failing exit. The result is not checked.
  RunHiddenCommand("netsh interface set interface name=\"" + name + "\" admin=ENABLED", 10000, true);
}

int DropTunnelDefaultRoutes(bool* failed) {
  const ForwardTableRead table = ReadForwardTable();
  const uint32_t tunnel = FindTunnelIfIndex();
  int dropped = 0, kept = 0;
  for (size_t i = 0; i < table.rows.size(); ++i)
    if (IsDefaultRoute(table.rows[i]) && IsRouteViaTunnel(table.rows[i], tunnel))
      ++(os::DeleteIpForwardEntry(table.raw.rows[i]) == 0 ? dropped : kept);
  if (kept == 0) JournalUndone(RecordKind::kTunnelRoute);
  if (failed) *failed = kept > 0;
  if (dropped > 0)
    TunnelLog("fast-disconnect: dropped " + std::to_string(dropped) + " Tavrel default route(s)");
  return dropped;
}

bool ClearTunnelAddress(bool* failed) {
  std::vector<os::AdapterAddresses> adapters;
  // When the listing fails, kept starts true, so the journal record stays and failed is reported.
  bool kept = !ListTunnelAdapters(&adapters);
  const uint32_t address = *os::ParseIpv4(kTunnelAddress);
  bool cleared = false;
  for (const auto& a : adapters)
    for (const auto& ip : a.ipv4_addresses) {
      if (ip != kTunnelAddress) continue;
      // A failed delete keeps the journal record, and the remaining addresses are still tried.
      if (os::DeleteUnicastIpv4Address(a.luid, a.if_index, address) != 0) {
        kept = true;
        continue;
      }
      TunnelLog("fast-disconnect: cleared Tavrel address 10.0.85.2");
      cleared = true;
    }
  if (!kept) JournalUndone(RecordKind::kTunnelAddress);
  if (failed) *failed = kept;
  return cleared;
}

std::vector<std::string> DeleteHostRoutes(const std::vector<std::string>& addresses) {
  std::vector<uint32_t> wanted;
  for (const auto& text : addresses)
    if (const auto a = os::ParseIpv4(text)) wanted.push_back(*a);
  std::vector<uint32_t> left;
  // When no address parses, the table is not read at all.
  const ForwardTableRead table = wanted.empty() ? ForwardTableRead{} : ReadForwardTable();
  // Only host routes (an all-ones mask) to the wanted destinations are deleted, whatever their
  // gateway. Destinations whose delete fails are collected in left.
  for (const auto& row : table.raw.rows)
    if (row.mask == 0xFFFFFFFFu && std::find(wanted.begin(), wanted.end(), row.destination) != wanted.end() &&
        os::DeleteIpForwardEntry(row) != 0)
      left.push_back(row.destination);
  const bool read = wanted.empty() || table.ok();
  std::vector<std::string> still_routed;
  for (const auto& text : addresses) {
    const auto a = os::ParseIpv4(text);
    if (a && (!read || std::find(left.begin(), left.end(), *a) != left.end()))
      still_routed.push_back(text);
    else
      JournalUndone(RecordKind::kHostRoute, text);
  }
  return still_routed;
}

}  // namespace tavrel
