// The session's traffic totals, read through the core's API about once a second.
#include <chrono>
#include <thread>

#include "engine/proxy/proxy_mode_session.h"
#include "engine/proxy/query_stats_output.h"
#include "engine/proxy/xray_api_client.h"

namespace tavrel {

void ProxyModeSession::GetTrafficTotals(uint64_t* uplink, uint64_t* downlink) {
  std::lock_guard lock(stats_mutex_);
  *uplink = uplink_bytes_;
  *downlink = downlink_bytes_;
}

void ProxyModeSession::UpdateTrafficCounters() {
  // The client is made before this thread starts and dropped after it ends.
  if (!api_client_) return;
  std::map<std::string, int64_t> counters;
  if (!api_client_->QueryStats(&counters)) return;
  const TrafficTotals totals = SumProxyTraffic(counters);
  std::lock_guard lock(stats_mutex_);
  uplink_bytes_ = static_cast<uint64_t>(totals.uplink);
  downlink_bytes_ = static_cast<uint64_t>(totals.downlink);
}

void ProxyModeSession::StatsLoop() {
  while (active_) {
    UpdateTrafficCounters();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // Woken early by Stop, so that it need not wait out the second.
    while (active_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace tavrel
