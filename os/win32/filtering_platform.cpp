/*
 * Drives the Windows Filtering Platform through FilterEngine: open a session, bracket changes in a
 * transaction, add providers, sublayers and filters, delete them by id or key, and list the filter
 * ids in a sublayer. Portable Guid and spec types are translated into FWPM structures here.
 * NativeFilter keeps the strings and 64-bit values that FWPM_FILTER0 points into alive for the add
 * call. Engine calls return a Win32 error code, 0 on success, and ERROR_INVALID_HANDLE while no
 * session is open.
 */
#include "os/filtering_platform.h"

#include <windows.h>

#include <fwpmu.h>

#include <vector>

#include "os/text_encoding.h"
#include "os/win32/wfp_guids.h"

namespace tavrel::os {

namespace {

// Copies field by field into the Win32 GUID layout; Data4 holds 8 bytes.
GUID ToGuid(const Guid& g) {
  GUID r;
  r.Data1 = g.data1;
  r.Data2 = g.data2;
  r.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) r.Data4[i] = g.data4[i];
  return r;
}

bool SameGuid(const GUID& a, const Guid& b) {
  return ::IsEqualGUID(a, ToGuid(b)) != FALSE;
}

// Any field not listed falls to the local-interface key, matching the default branch in Fill.
const GUID& FieldKey(FilterField field) {
  switch (field) {
    case FilterField::kIpProtocol:
      return win32::kConditionIpProtocol;
    case FilterField::kIpRemotePort:
      return win32::kConditionIpRemotePort;
    case FilterField::kIpRemoteAddress:
      return win32::kConditionIpRemoteAddress;
    default:
      return win32::kConditionIpLocalInterface;
  }
}

// The record FwpmFilterAdd0 reads, with the storage its pointers point into.
class NativeFilter {
 public:
  // Both vectors are sized once here and never resized, so pointers into them stay valid while the
  // record is used.
  explicit NativeFilter(const FilterSpec& wanted)
      : name_(Utf8ToWide(wanted.display_name)),
        conditions_(wanted.conditions.size()),
        values64_(wanted.conditions.size()) {
    // name_ is owned by this object, so the pointer stays valid for FwpmFilterAdd0.
    filter_.displayData.name = name_.data();
    // Any layer other than kAleAuthConnectV6 selects the IPv4 connect layer.
    filter_.layerKey = wanted.layer == FilterLayer::kAleAuthConnectV6 ? win32::kLayerAleAuthConnectV6
                                                                    : win32::kLayerAleAuthConnectV4;
    filter_.subLayerKey = ToGuid(wanted.sublayer_key);
    filter_.weight.type = FWP_UINT8;
    filter_.weight.uint8 = wanted.weight;
    // Any action other than kPermit becomes a block.
    filter_.action.type = wanted.action == FilterAction::kPermit ? FWP_ACTION_PERMIT : FWP_ACTION_BLOCK;
    for (size_t i = 0; i < wanted.conditions.size(); ++i) Fill(wanted.conditions[i], i);
    // The count and the pointer are set only after every condition has been filled.
    filter_.numFilterConditions = static_cast<UINT32>(conditions_.size());
    filter_.filterCondition = conditions_.data();
  }
  const FWPM_FILTER0* Get() const { return &filter_; }

 private:
  void Fill(const FilterCondition& c, size_t i) {
    FWPM_FILTER_CONDITION0& n = conditions_[i];
    n.fieldKey = FieldKey(c.field);
    // Only kNotEqual maps to a not-equal match; every other value matches on equality.
    n.matchType = c.match == FilterMatch::kNotEqual ? FWP_MATCH_NOT_EQUAL : FWP_MATCH_EQUAL;
    switch (c.field) {
      case FilterField::kIpProtocol:
        n.conditionValue.type = FWP_UINT8;
        // The value is cut to the field's width. Example: a port of 70000 would keep its low 16
        // bits, 4464.
        n.conditionValue.uint8 = static_cast<UINT8>(c.value);
        break;
      case FilterField::kIpRemotePort:
        n.conditionValue.type = FWP_UINT16;
        n.conditionValue.uint16 = static_cast<UINT16>(c.value);
        break;
      case FilterField::kIpRemoteAddress:
        n.conditionValue.type = FWP_UINT32;
        n.conditionValue.uint32 = static_cast<UINT32>(c.value);
        break;
      default:  // the interface LUID, in the documented FWP_UINT64 form
        // FWP_UINT64 is carried by pointer, so the value lives in values64_[i] for as long as this
        // object.
        values64_[i] = c.value;
        n.conditionValue.type = FWP_UINT64;
        n.conditionValue.uint64 = &values64_[i];
        break;
    }
  }

  std::wstring name_;
  std::vector<FWPM_FILTER_CONDITION0> conditions_;
  std::vector<UINT64> values64_;
  // Value-initialized, so every field not set above stays zero.
  FWPM_FILTER0 filter_{};
};

}  // namespace

// impl_ is non-null exactly while a session is open.
struct FilterEngine::Impl {
  HANDLE engine = nullptr;
};

FilterEngine::FilterEngine() = default;
FilterEngine::~FilterEngine() {
  Close();
}
FilterEngine::FilterEngine(FilterEngine&&) noexcept = default;
// The current session is closed before taking the other's; the moved-from engine reports IsOpen
// false.
FilterEngine& FilterEngine::operator=(FilterEngine&& other) noexcept {
  if (this != &other) {
    Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

// Any session already in *out is closed first; on failure *out stays closed.
uint32_t FilterEngine::Open(FilterEngine* out) {
  out->Close();
  HANDLE engine = nullptr;
  // With no session structure the session is not dynamic, so objects added through it are not
  // removed when it closes.
  const DWORD r = ::FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr, &engine);
  if (r != ERROR_SUCCESS) return r;
  out->impl_ = std::make_unique<Impl>(Impl{engine});
  return 0;
}

bool FilterEngine::IsOpen() const {
  return impl_ != nullptr;
}

void FilterEngine::Close() {
  if (!impl_) return;
  ::FwpmEngineClose0(impl_->engine);
  impl_.reset();
}

// Changes made between Begin and Commit take effect together; Abort discards them.
uint32_t FilterEngine::BeginTransaction() {
  return impl_ ? ::FwpmTransactionBegin0(impl_->engine, 0) : ERROR_INVALID_HANDLE;
}

uint32_t FilterEngine::CommitTransaction() {
  return impl_ ? ::FwpmTransactionCommit0(impl_->engine) : ERROR_INVALID_HANDLE;
}

uint32_t FilterEngine::AbortTransaction() {
  return impl_ ? ::FwpmTransactionAbort0(impl_->engine) : ERROR_INVALID_HANDLE;
}

uint32_t FilterEngine::AddProvider(const ProviderSpec& provider) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  // The wide name is a local that outlives FwpmProviderAdd0, which reads it through displayData.
  std::wstring name = Utf8ToWide(provider.display_name);
  FWPM_PROVIDER0 p{};
  p.providerKey = ToGuid(provider.key);
  p.displayData.name = name.data();
  p.flags = provider.flags;
  return ::FwpmProviderAdd0(impl_->engine, &p, nullptr);
}

uint32_t FilterEngine::AddSublayer(const SublayerSpec& sublayer) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  std::wstring name = Utf8ToWide(sublayer.display_name);
  FWPM_SUBLAYER0 s{};
  s.subLayerKey = ToGuid(sublayer.key);
  s.displayData.name = name.data();
  // The flags are narrowed to the 16-bit field.
  s.flags = static_cast<UINT16>(sublayer.flags);
  s.weight = sublayer.weight;
  return ::FwpmSubLayerAdd0(impl_->engine, &s, nullptr);
}

uint32_t FilterEngine::AddFilter(const FilterSpec& filter, uint64_t* id) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  const NativeFilter native(filter);
  UINT64 added = 0;
  const DWORD r = ::FwpmFilterAdd0(impl_->engine, native.Get(), nullptr, &added);
  // *id is written only on success; it is the runtime id that DeleteFilterById takes.
  if (r == ERROR_SUCCESS) *id = added;
  return r;
}

uint32_t FilterEngine::DeleteFilterById(uint64_t id) {
  return impl_ ? ::FwpmFilterDeleteById0(impl_->engine, id) : ERROR_INVALID_HANDLE;
}

uint32_t FilterEngine::DeleteSublayerByKey(const Guid& key) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  const GUID k = ToGuid(key);
  return ::FwpmSubLayerDeleteByKey0(impl_->engine, &k);
}

uint32_t FilterEngine::DeleteProviderByKey(const Guid& key) {
  if (!impl_) return ERROR_INVALID_HANDLE;
  const GUID k = ToGuid(key);
  return ::FwpmProviderDeleteByKey0(impl_->engine, &k);
}

// With a null template the enumeration covers every filter in the engine. Those in the wanted
// sublayer are kept.
uint32_t FilterEngine::FilterIdsInSublayer(const Guid& sublayer_key, std::vector<uint64_t>* ids) {
  ids->clear();
  if (!impl_) return ERROR_INVALID_HANDLE;
  HANDLE enumeration = nullptr;
  DWORD r = ::FwpmFilterCreateEnumHandle0(impl_->engine, nullptr, &enumeration);
  if (r != ERROR_SUCCESS) return r;
  constexpr UINT32 kBatch = 256;
  for (;;) {
    FWPM_FILTER0** entries = nullptr;
    UINT32 count = 0;
    r = ::FwpmFilterEnum0(impl_->engine, enumeration, kBatch, &entries, &count);
    // On an enumeration error the loop stops, and that error is returned along with the ids
    // collected so far.
    if (r != ERROR_SUCCESS) break;
    for (UINT32 i = 0; i < count; ++i)
      if (SameGuid(entries[i]->subLayerKey, sublayer_key)) ids->push_back(entries[i]->filterId);
    ::FwpmFreeMemory0(reinterpret_cast<void**>(&entries));
    // A batch shorter than kBatch ends the walk. Example: 600 filters come back as 256, 256 and
    // 88.
    if (count < kBatch) break;
  }
  ::FwpmFilterDestroyEnumHandle0(impl_->engine, enumeration);
  // After a normal end r is still ERROR_SUCCESS from the last batch.
  return r;
}

}  // namespace tavrel::os
