/*
 * Emulates the Windows Filtering Platform engine over the simulated machine's WfpState in
 * simhost::Store. A FilterEngine holds one session handle, registered with the caller's process
 * id. Every operation runs through OnEngine inside one store update, which first drops sessions of
 * dead processes, rejects unknown handles and fails callers with a time-out while another session
 * holds a transaction. Begin snapshots all objects, Abort restores that snapshot and Commit
 * discards it. GUID keys are stored as braced upper-case text, and lookups compare those strings.
 */
#include "os/filtering_platform.h"

#include <unistd.h>

#include <algorithm>
#include <functional>

#include "os/linux/simhost/store.h"
#include "os/linux/simhost/wfp.h"
#include "os/win_constants.h"

namespace tavrel::os {

namespace {

using simhost::WfpState;

constexpr uint32_t kErrorInvalidHandle = 6;

// Registry form, "{...}".
std::string GuidText(const Guid& g) {
  return "{" + FormatGuid(g) + "}";
}

const char* LayerName(FilterLayer layer) {
  // Every layer other than the IPv6 connect layer maps to the IPv4 one.
  return layer == FilterLayer::kAleAuthConnectV6 ? simhost::kLayerConnectV6 : simhost::kLayerConnectV4;
}

const char* FieldName(FilterField field) {
  // Any field other than the three named ones is stored as ip_local_interface.
  switch (field) {
    case FilterField::kIpProtocol:
      return "ip_protocol";
    case FilterField::kIpRemotePort:
      return "ip_remote_port";
    case FilterField::kIpRemoteAddress:
      return "ip_remote_address";
    default:
      return "ip_local_interface";
  }
}

// The id is left unset here; AddFilter assigns it after the sublayer check passes.
simhost::WfpFilter ToFilter(const FilterSpec& wanted) {
  simhost::WfpFilter f;
  f.display_name = wanted.display_name;
  f.layer = LayerName(wanted.layer);
  f.sublayer = GuidText(wanted.sublayer_key);
  f.weight = wanted.weight;
  f.action = wanted.action == FilterAction::kPermit ? "permit" : "block";
  for (const auto& c : wanted.conditions)
    f.conditions.push_back(
        {FieldName(c.field), c.match == FilterMatch::kNotEqual ? "not_equal" : "equal", c.value});
  return f;
}

// Runs change on the engine's state for an open session; another session's open transaction
// holds every writer off, as on Windows until its time-out.
uint32_t OnEngine(uint32_t handle, const std::function<uint32_t(WfpState&)>& change) {
  uint32_t result = kErrorInvalidHandle;
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    simhost::DropDeadWfpSessions(m.wfp);
    // An unknown or closed handle answers kErrorInvalidHandle without touching the state.
    if (!simhost::HasWfpSession(m.wfp, handle)) {
      result = kErrorInvalidHandle;
      return true;
    }
    // Reads are refused as well, so FilterIdsInSublayer also times out while another session's
    // transaction is open.
    if (m.wfp.txn_session != 0 && m.wfp.txn_session != handle) {
      result = kFwpETimeout;
      return true;
    }
    // change works on the live objects, so edits inside a transaction apply at once and only Abort
    // reverts them.
    result = change(m.wfp);
    return true;
  });
  return result;
}

}  // namespace

struct FilterEngine::Impl {
  uint32_t handle = 0;
};

FilterEngine::FilterEngine() = default;
// Destruction removes the session from the store, which also aborts a transaction it left open.
FilterEngine::~FilterEngine() {
  Close();
}
// The moved-from engine has no impl_, so it reports not open and its Close does nothing.
FilterEngine::FilterEngine(FilterEngine&&) noexcept = default;
// This engine's own session is closed before taking the other's, so it is not left behind in the
// store.
FilterEngine& FilterEngine::operator=(FilterEngine&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

uint32_t FilterEngine::Open(FilterEngine* out) {
  // A session already in out is closed first, so a failed Open leaves out closed.
  out->Close();
  uint32_t result = 0, handle = 0;
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    simhost::DropDeadWfpSessions(m.wfp);
    // open_error lets the simulated machine make every Open fail with that code.
    if (m.wfp.open_error != 0) {
      result = m.wfp.open_error;
      return true;
    }
    // Handles come from a counter in the shared state, so sessions opened by different processes
    // get different handles.
    handle = m.wfp.next_handle++;
    m.wfp.sessions.push_back({handle, static_cast<int32_t>(::getpid())});
    return true;
  });
  if (result == 0 && handle != 0) out->impl_ = std::make_unique<Impl>(Impl{handle});
  // A handle of 0 is refused with kErrorGenFailure, since 0 is the value txn_session uses for no
  // transaction.
  return result != 0 ? result : (handle != 0 ? 0 : kErrorGenFailure);
}

bool FilterEngine::IsOpen() const {
  return impl_ != nullptr;
}

void FilterEngine::Close() {
  if (!impl_) return;
  const uint32_t handle = impl_->handle;
  // impl_ is reset before the store update, so the engine reads as closed whatever the update
  // does.
  impl_.reset();
  simhost::Store::Default().Update([&](simhost::Machine& m) {
    std::erase_if(m.wfp.sessions, [&](const simhost::WfpSession& s) { return s.handle == handle; });
    simhost::DropDeadWfpSessions(m.wfp);  // aborts a transaction it left open
    return true;
  });
}

uint32_t FilterEngine::BeginTransaction() {
  if (!impl_) return kErrorInvalidHandle;
  const uint32_t handle = impl_->handle;
  return OnEngine(handle, [&](WfpState& s) {
    // Only a second Begin from the same session is refused here; OnEngine has already stopped
    // other sessions.
    if (s.txn_session == handle) return kFwpETxnInProgress;
    s.txn_session = handle;
    // The snapshot copies all objects so that Abort can put them back.
    s.txn_snapshot = s.objects;
    return 0u;
  });
}

uint32_t FilterEngine::CommitTransaction() {
  if (!impl_) return kErrorInvalidHandle;
  return OnEngine(impl_->handle, [&](WfpState& s) {
    // Only the presence of a transaction is checked; OnEngine has already refused one held by
    // another session, so it belongs to this one.
    if (s.txn_session == 0) return kFwpENoTxnInProgress;
    s.txn_session = 0;
    s.txn_snapshot = simhost::WfpObjects{};
    return 0u;
  });
}

uint32_t FilterEngine::AbortTransaction() {
  if (!impl_) return kErrorInvalidHandle;
  return OnEngine(impl_->handle, [&](WfpState& s) {
    if (s.txn_session == 0) return kFwpENoTxnInProgress;
    s.objects = s.txn_snapshot;
    s.txn_session = 0;
    s.txn_snapshot = simhost::WfpObjects{};
    return 0u;
  });
}

uint32_t FilterEngine::AddProvider(const ProviderSpec& provider) {
  if (!impl_) return kErrorInvalidHandle;
  return OnEngine(impl_->handle, [&](WfpState& s) {
    const std::string key = GuidText(provider.key);
    auto& list = s.objects.providers;
    // Keys must be unique; a duplicate returns kFwpEAlreadyExists and leaves the list unchanged.
    if (std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.key == key; }))
      return kFwpEAlreadyExists;
    list.push_back({key, provider.display_name, provider.flags});
    return 0u;
  });
}

uint32_t FilterEngine::AddSublayer(const SublayerSpec& sublayer) {
  if (!impl_) return kErrorInvalidHandle;
  return OnEngine(impl_->handle, [&](WfpState& s) {
    const std::string key = GuidText(sublayer.key);
    auto& list = s.objects.sublayers;
    if (std::any_of(list.begin(), list.end(), [&](const auto& l) { return l.key == key; }))
      return kFwpEAlreadyExists;
    list.push_back({key, sublayer.display_name, sublayer.flags, sublayer.weight});
    return 0u;
  });
}

uint32_t FilterEngine::AddFilter(const FilterSpec& filter, uint64_t* id) {
  if (!impl_) return kErrorInvalidHandle;
  return OnEngine(impl_->handle, [&](WfpState& s) {
    // filter_add_error injects one failure: the countdown lets that many adds succeed, then one
    // add fails and the error is cleared. Example: a countdown of 2 lets two adds through and
    // fails the third; the countdown moves only while an error is set.
    if (s.filter_add_error != 0 && s.filter_adds_before_error-- == 0) {
      const uint32_t error = s.filter_add_error;
      s.filter_add_error = 0;
      return error;
    }
    simhost::WfpFilter f = ToFilter(filter);
    const auto& sublayers = s.objects.sublayers;
    // A filter needs its sublayer to exist; its provider is not checked.
    if (std::none_of(sublayers.begin(), sublayers.end(), [&](const auto& l) { return l.key == f.sublayer; }))
      return kFwpESublayerNotFound;
    // next_filter_id lives outside the snapshotted objects, so an id taken by an aborted add is
    // not handed out again.
    f.id = s.next_filter_id++;
    *id = f.id;
    s.objects.filters.push_back(std::move(f));
    return 0u;
  });
}

uint32_t FilterEngine::DeleteFilterById(uint64_t id) {
  if (!impl_) return kErrorInvalidHandle;
  return OnEngine(impl_->handle, [&](WfpState& s) {
    // Every filter with that id is removed; none found gives kFwpEFilterNotFound.
    const size_t n = std::erase_if(s.objects.filters, [&](const auto& f) { return f.id == id; });
    return n > 0 ? 0u : kFwpEFilterNotFound;
  });
}

uint32_t FilterEngine::DeleteSublayerByKey(const Guid& key) {
  if (!impl_) return kErrorInvalidHandle;
  return OnEngine(impl_->handle, [&](WfpState& s) {
    const std::string text = GuidText(key);
    // A sublayer that still holds filters is refused with kFwpEInUse before anything is removed.
    if (simhost::HasFiltersInSublayer(s.objects, text)) return kFwpEInUse;
    const size_t n = std::erase_if(s.objects.sublayers, [&](const auto& l) { return l.key == text; });
    return n > 0 ? 0u : kFwpESublayerNotFound;
  });
}

uint32_t FilterEngine::DeleteProviderByKey(const Guid& key) {
  if (!impl_) return kErrorInvalidHandle;
  return OnEngine(impl_->handle, [&](WfpState& s) {
    const std::string text = GuidText(key);
    // No in-use check is made before a provider is removed.
    const size_t n = std::erase_if(s.objects.providers, [&](const auto& p) { return p.key == text; });
    return n > 0 ? 0u : kFwpEProviderNotFound;
  });
}

uint32_t FilterEngine::FilterIdsInSublayer(const Guid& sublayer_key, std::vector<uint64_t>* ids) {
  // ids is cleared before the handle check, so every failure leaves it empty.
  ids->clear();
  if (!impl_) return kErrorInvalidHandle;
  return OnEngine(impl_->handle, [&](WfpState& s) {
    const std::string text = GuidText(sublayer_key);
    // Ids come out in list order, which is the order the filters were added.
    for (const auto& f : s.objects.filters)
      if (f.sublayer == text) ids->push_back(f.id);
    return 0u;
  });
}

}  // namespace tavrel::os
