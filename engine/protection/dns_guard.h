#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "os/filtering_platform.h"

namespace tavrel {

// WFP filters that block DNS (port 53, UDP and TCP, IPv4 and IPv6) on every interface but the
// tunnel's, except to the two resolvers the core uses. One per process, removed at exit.
class DnsGuard {
 public:
  static DnsGuard& Instance();

  DnsGuard();  // tests and tools make their own; the engine uses Instance()
  ~DnsGuard();
  DnsGuard(const DnsGuard&) = delete;
  DnsGuard& operator=(const DnsGuard&) = delete;

  // True when the eight filters are committed. Filters that a process which died left in the
  // sublayer are deleted first.
  bool Install(uint64_t tunnel_luid);
  // Deletes what Install added, and anything else in the sublayer, and closes the engine.
  void Remove();
  // Closes the engine and forgets the filters without deleting them, as a process that dies
  // leaves them behind.
  void Detach();
  // Every filter in the guard's sublayer deleted, whoever added it, with the sublayer and provider;
  // false when the engine cannot be opened.
  static bool SweepLeftovers();

 private:
  bool OpenEngine();
  void RemoveLocked();
  bool AddFilters(uint64_t tunnel_luid);

  // Install and Remove run on the connect thread and on the thread of Stop.
  std::mutex mutex_;
  os::FilterEngine engine_;
  bool installed_ = false;
  std::array<uint64_t, 16> filter_ids_{};
  int32_t filter_count_ = 0;
};

}  // namespace tavrel
