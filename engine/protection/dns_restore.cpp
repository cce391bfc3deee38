/*
 * Puts DNS leak protection's changes back. It restores each adapter's metric and DNS, runs a
 * detached restore thread that holds the shared DNS mutex while it works, counts those threads so
 * a new protection can wait for them, and flushes the resolver cache. An adapter whose steps all
 * succeed has its recovery journal record marked undone under its interface index.
 */
#include "engine/protection/dns_restore.h"

#include "engine/protection/dns_commands.h"
#include "engine/recovery/recovery_journal.h"
#include "engine/threads/counted_threads.h"
#include "engine/tunnel_log.h"
#include "engine/vpn/run_hidden_command.h"
#include "os/dns_client.h"
#include "os/ip_helper.h"

namespace tavrel {

std::mutex& DnsStateMutex() {
  static std::mutex m;
  return m;
}

bool RestoreOneAdapter(const SavedDnsSetting& s) {
  bool ok = true;
  // The metric is restored only if it was read at neutralisation and some handle exists. The LUID
  // is used first, and the index only when the LUID is 0.
  if (s.metric_saved && (s.luid != 0 || s.if_index != 0)) {
    os::IpInterfaceEntry row;
    ok = (s.luid != 0 ? os::GetIpv4InterfaceEntryByLuid(s.luid, &row)
                      : os::GetIpv4InterfaceEntry(s.if_index, &row)) == 0;
    if (ok) {
      row.use_automatic_metric = s.automatic_metric;
      row.metric = s.metric;
      ok = os::SetIpv4InterfaceEntry(row) == 0;
    }
  }
  // Static servers go back only when they were set by hand and some were saved. Otherwise IPv4 DNS
  // returns to DHCP; for example, an adapter with saved servers that were not set by hand is
  // switched to DHCP.
  if (!s.dns_by_hand || s.ipv4_servers.empty()) {
    // The command comes before && ok so it still runs after an earlier step failed; ok only
    // records that something failed.
    ok = RunHiddenCommand(SetDhcpDnsCommand("ipv4", s.name), 1500, true) && ok;
  } else {
    ok = RunHiddenCommand(SetStaticDnsCommand(s.name, s.ipv4_servers.front()), 1500, true) && ok;
    for (size_t i = 1; i < s.ipv4_servers.size(); ++i)
      ok = RunHiddenCommand(AddDnsCommand(s.name, s.ipv4_servers[i], i + 1), 1500, true) && ok;
  }
  // IPv6 DNS goes back to DHCP in every case, since only IPv4 servers were saved.
  ok = RunHiddenCommand(SetDhcpDnsCommand("ipv6", s.name), 1200, true) && ok;
  return ok;
}

void RestoreSavedDnsAsync(std::vector<SavedDnsSetting> settings) noexcept {
  try {
    {
      std::lock_guard lock(DnsStateMutex());
      for (const auto& s : settings) {
        if (RestoreOneAdapter(s)) JournalUndone(RecordKind::kDnsSetting, std::to_string(s.if_index));
        TunnelLog("dns-leak: async restored DNS on " + s.name);
      }
    }
    // The flush runs after the lock is released, so a waiting protection is not held up by it.
    FlushDnsCache();
  } catch (...) {
    // A detached thread has nobody to hand an exception to.
  }
}

namespace {

// Never destroyed: a restore thread may still finish while the process exits.
CountedThreads& Restores() {
  // Allocated once and never deleted.
  static auto* restores = new CountedThreads;
  return *restores;
}

}  // namespace

void StartDnsRestore(std::vector<SavedDnsSetting> settings) {
  Restores().StartDetached([owned = std::move(settings)]() mutable { RestoreSavedDnsAsync(std::move(owned)); });
}

bool WaitForDnsRestores(std::chrono::milliseconds limit) {
  return Restores().WaitForAll(limit);
}

void FlushDnsCache() {
  os::FlushResolverCache();
  // Flushes twice, through the API call and then through the command, whose result is ignored.
  RunHiddenCommand("ipconfig /flushdns", 1500, false);
}

}  // namespace tavrel
