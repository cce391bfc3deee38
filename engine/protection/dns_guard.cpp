#include "engine/protection/dns_guard.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/protection/dns_guard_filters.h"
#include "engine/recovery/recovery_journal.h"
#include "engine/tunnel_log.h"

namespace tavrel {

namespace {

// Every filter in the guard's sublayer, whoever added it: how many went.
size_t DeleteFiltersInSublayer(os::FilterEngine& engine) {
  std::vector<uint64_t> ids;
  engine.FilterIdsInSublayer(kDnsGuardSublayerKey, &ids);
  return static_cast<size_t>(
      std::count_if(ids.begin(), ids.end(), [&](uint64_t id) { return engine.DeleteFilterById(id) == 0; }));
}

}  // namespace

DnsGuard& DnsGuard::Instance() {
  static DnsGuard guard;
  return guard;
}

DnsGuard::DnsGuard() = default;

DnsGuard::~DnsGuard() {
  try {
    // Only what this process installed: a guard never used here does not touch the engine.
    if (engine_.IsOpen() || installed_) Remove();
  } catch (...) {
    // Process exit: nothing left to report to.
  }
}

bool DnsGuard::OpenEngine() {
  if (engine_.IsOpen()) return true;
  const uint32_t error = os::FilterEngine::Open(&engine_);
  if (error == 0) return true;
  TunnelLog("dns-guard: FwpmEngineOpen failed " + std::to_string(error));
  return false;
}

bool DnsGuard::Install(uint64_t tunnel_luid) {
  std::lock_guard lock(mutex_);
  RemoveLocked();
  if (tunnel_luid == 0) {
    TunnelLog("dns-guard: missing Tavrel LUID");
    return false;
  }
  if (!OpenEngine()) return false;
  JournalChange(PlainRecord(RecordKind::kDnsGuard));
  if (const uint32_t error = engine_.BeginTransaction(); error != 0) {
    // Without a transaction a failed add could leave part of the set behind.
    TunnelLog("dns-guard: TransactionBegin failed " + std::to_string(error));
    return false;
  }
  engine_.AddProvider(DnsGuardProvider());  // one left by an earlier run is fine
  const uint32_t sublayer = engine_.AddSublayer(DnsGuardSublayer());
  if (sublayer != 0 && sublayer != os::kFwpEAlreadyExists) {
    TunnelLog("dns-guard: SubLayerAdd failed " + std::to_string(sublayer));
    engine_.AbortTransaction();
    return false;
  }
  if (!AddFilters(tunnel_luid)) {
    engine_.AbortTransaction();
    filter_count_ = 0;
    TunnelLog("dns-guard: install aborted");
    return false;
  }
  if (const uint32_t error = engine_.CommitTransaction(); error != 0) {
    TunnelLog("dns-guard: commit failed " + std::to_string(error));
    filter_count_ = 0;
    return false;
  }
  installed_ = true;
  TunnelLog("dns-guard: blocking DNS on non-Tavrel interfaces (" + std::to_string(filter_count_) +
            " filters)");
  return true;
}

bool DnsGuard::AddFilters(uint64_t tunnel_luid) {
  filter_count_ = 0;
  const auto keep = [this](uint64_t id) {
    if (filter_count_ >= static_cast<int32_t>(filter_ids_.size())) return false;
    filter_ids_[filter_count_++] = id;
    return true;
  };
  for (const uint32_t address : kXrayDnsServers)
    for (const bool tcp : {false, true}) {
      uint64_t id = 0;
      if (!AddXrayDnsPermitFilter(engine_, address, false, tcp, &id) || !keep(id)) return false;
    }
  for (const bool ipv6 : {false, true})
    for (const bool tcp : {false, true}) {
      uint64_t id = 0;
      if (!AddDnsBlockFilter(engine_, tunnel_luid, ipv6, tcp, &id) || !keep(id)) return false;
    }
  return true;
}

void DnsGuard::Remove() {
  std::lock_guard lock(mutex_);
  RemoveLocked();
}

void DnsGuard::RemoveLocked() {
  if (!engine_.IsOpen() && !installed_) {
    filter_count_ = 0;
    if (SweepLeftovers()) JournalUndone(RecordKind::kDnsGuard);
    return;
  }
  if (!OpenEngine()) {
    installed_ = false;
    filter_count_ = 0;
    return;
  }
  for (int32_t i = 0; i < filter_count_; ++i) {
    if (filter_ids_[i] == 0) continue;
    engine_.DeleteFilterById(filter_ids_[i]);
    filter_ids_[i] = 0;
  }
  filter_count_ = 0;
  const size_t leftovers = DeleteFiltersInSublayer(engine_);
  engine_.DeleteSublayerByKey(kDnsGuardSublayerKey);
  engine_.DeleteProviderByKey(kDnsGuardProviderKey);
  installed_ = false;
  engine_.Close();
  JournalUndone(RecordKind::kDnsGuard);
  if (leftovers > 0) TunnelLog("dns-guard: removed " + std::to_string(leftovers) + " leftover filter(s)");
  TunnelLog("dns-guard: removed");
}

// Filters are not persistent but outlive their engine handle: a process that died with the guard
// installed leaves DNS blocked until a reboot. Nothing is logged when there is nothing to remove,
// nor when the engine cannot be opened here (an unelevated process).
bool DnsGuard::SweepLeftovers() {
  os::FilterEngine engine;
  if (os::FilterEngine::Open(&engine) != 0) return false;
  const size_t leftovers = DeleteFiltersInSublayer(engine);
  const bool had_sublayer = engine.DeleteSublayerByKey(kDnsGuardSublayerKey) == 0;
  if (had_sublayer) engine.DeleteProviderByKey(kDnsGuardProviderKey);
  engine.Close();
  if (leftovers > 0) TunnelLog("dns-guard: removed " + std::to_string(leftovers) + " leftover filter(s)");
  return true;
}

void DnsGuard::Detach() {
  std::lock_guard lock(mutex_);
  engine_.Close();
  installed_ = false;
  filter_ids_.fill(0);
  filter_count_ = 0;
}

}  // namespace tavrel
