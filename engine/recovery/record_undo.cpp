// A dead process's change put back the way its own clean-up would have.
#include "engine/recovery/record_undo.h"

#include <mutex>

#include "engine/protection/dns_guard.h"
#include "engine/protection/dns_restore.h"
#include "engine/protection/proxy_sharing.h"
#include "engine/protection/resolver_policy.h"
#include "engine/proxy/system_proxy_setting.h"
#include "engine/vpn/tunnel_interface.h"

namespace tavrel {

namespace {

// Restores under DnsStateMutex so the restore does not interleave with other code in this process
// that holds the same lock.
bool UndoDnsSetting(const SavedDnsSetting& setting) {
  std::lock_guard lock(DnsStateMutex());
  return RestoreOneAdapter(setting);
}

// DropTunnelDefaultRoutes reports trouble through the flag; success means the flag stayed false.
bool UndoTunnelRoute() {
  bool failed = false;
  DropTunnelDefaultRoutes(&failed);
  return !failed;
}

bool UndoTunnelAddress() {
  bool failed = false;
  ClearTunnelAddress(&failed);
  return !failed;
}

bool Undo(const JournalRecord& r) {
  switch (r.kind) {
    case RecordKind::kDnsSetting:
      return UndoDnsSetting(r.dns);
    case RecordKind::kResolverPolicy:
      return RestoreResolverPolicy(r.resolver);
    case RecordKind::kDnsGuard:
      return DnsGuard::SweepLeftovers();
    case RecordKind::kHostRoute:
      // Success is taken as DeleteHostRoutes returning an empty result for the one address.
      return DeleteHostRoutes({r.address}).empty();
    case RecordKind::kTunnelRoute:
      return UndoTunnelRoute();
    case RecordKind::kTunnelAddress:
      return UndoTunnelAddress();
    case RecordKind::kSharingRule:
      // Counted as undone whatever happens, since this call reports no result.
      DeleteProxySharingRule();
      return true;
    case RecordKind::kSystemProxy:
      return SetSystemProxyDirect();
  }
  // Reached only for a value outside the enumerators.
  return false;
}

}  // namespace

UndoOutcome UndoRecord(const JournalRecord& record, bool user_settings_reachable) {
  // A system-proxy record in a process that cannot reach user settings is neither tried nor
  // reported failed, so the replay keeps it quietly.
  if (record.kind == RecordKind::kSystemProxy && !user_settings_reachable) return UndoOutcome::kNotHere;
  return Undo(record) ? UndoOutcome::kUndone : UndoOutcome::kFailed;
}

}  // namespace tavrel
