#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/guid.h"

// The Windows Filtering Platform's management API (fwpuclnt): one engine session, its transaction,
// providers, sublayers and filters.
namespace tavrel::os {

inline constexpr uint32_t kFwpEFilterNotFound = 0x80320003;
inline constexpr uint32_t kFwpEProviderNotFound = 0x80320005;
inline constexpr uint32_t kFwpESublayerNotFound = 0x80320007;
inline constexpr uint32_t kFwpEAlreadyExists = 0x80320009;
inline constexpr uint32_t kFwpEInUse = 0x8032000A;
inline constexpr uint32_t kFwpENoTxnInProgress = 0x8032000D;
inline constexpr uint32_t kFwpETxnInProgress = 0x8032000E;
inline constexpr uint32_t kFwpETimeout = 0x80320012;

enum class FilterLayer : uint8_t { kAleAuthConnectV4, kAleAuthConnectV6 };
enum class FilterField : uint8_t { kIpProtocol, kIpRemotePort, kIpRemoteAddress, kIpLocalInterface };
enum class FilterMatch : uint8_t { kEqual, kNotEqual };
enum class FilterAction : uint8_t { kBlock, kPermit };

// The value's type follows the field: FWP_UINT8 protocol, FWP_UINT16 port, FWP_UINT32 IPv4 address
// in host order, FWP_UINT64 interface LUID.
struct FilterCondition {
  FilterField field;
  FilterMatch match;
  uint64_t value;
};

// FWPM_FILTER0 without provider, provider data or flags; the weight is FWP_UINT8.
struct FilterSpec {
  std::string display_name;  // UTF-8
  FilterLayer layer = FilterLayer::kAleAuthConnectV4;
  Guid sublayer_key{};
  uint8_t weight = 0;
  std::vector<FilterCondition> conditions;
  FilterAction action = FilterAction::kBlock;
};

struct ProviderSpec {
  Guid key{};
  std::string display_name;
  uint32_t flags = 0;
};

struct SublayerSpec {
  Guid key{};
  std::string display_name;
  uint32_t flags = 0;
  uint16_t weight = 0;
};

// An open session with the local filtering engine. Objects added without the persistent flag
// outlive the session; closing it aborts a transaction still open.
class FilterEngine {
 public:
  struct Impl;

  FilterEngine();
  ~FilterEngine();
  FilterEngine(FilterEngine&&) noexcept;
  FilterEngine& operator=(FilterEngine&&) noexcept;

  // FwpmEngineOpen0(local engine, RPC_C_AUTHN_WINNT, no identity, no session record): 0 or the error.
  static uint32_t Open(FilterEngine* out);
  bool IsOpen() const;
  // FwpmEngineClose0.
  void Close();

  // FwpmTransactionBegin0 (flags 0), FwpmTransactionCommit0, FwpmTransactionAbort0.
  uint32_t BeginTransaction();
  uint32_t CommitTransaction();
  uint32_t AbortTransaction();

  // FwpmProviderAdd0, FwpmSubLayerAdd0, FwpmFilterAdd0, with no security descriptor.
  uint32_t AddProvider(const ProviderSpec& provider);
  uint32_t AddSublayer(const SublayerSpec& sublayer);
  uint32_t AddFilter(const FilterSpec& filter, uint64_t* id);
  // FwpmFilterDeleteById0, FwpmSubLayerDeleteByKey0, FwpmProviderDeleteByKey0.
  uint32_t DeleteFilterById(uint64_t id);
  uint32_t DeleteSublayerByKey(const Guid& key);
  uint32_t DeleteProviderByKey(const Guid& key);
  // FwpmFilterCreateEnumHandle0 over every filter, FwpmFilterEnum0 in batches,
  // FwpmFilterDestroyEnumHandle0: the ids of the filters in the sublayer.
  uint32_t FilterIdsInSublayer(const Guid& sublayer_key, std::vector<uint64_t>* ids);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel::os
