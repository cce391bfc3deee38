// The proxy outbound's byte totals, asked of the core about once a second while the tunnel is up.
#include <chrono>
#include <thread>

#include "engine/vpn/core_commands.h"
#include "engine/vpn/core_query.h"
#include "engine/vpn/stats_output.h"
#include "engine/vpn/vpn_service.h"

namespace tavrel {

namespace {
constexpr auto kQueryTimeout = std::chrono::milliseconds(800);
}  // namespace

bool VpnService::RunXrayApiQuery(const std::string& arguments, std::string* output) {
  return RunCoreQuery(xray_path_, arguments, kQueryTimeout, output) == CoreQueryResult::kEnded;
}

void VpnService::StatsPollerMain() {
  try {
    while (running_) {
      const std::string arguments = core::kStatsQueryServer + api_address_;
      std::string output;
      if (running_ && RunXrayApiQuery(arguments, &output) && HasStatArray(output)) {
        const TrafficTotals totals = ParseVpnStatsOutput(output);
        std::lock_guard lock(stats_mutex_);
        uplink_bytes_ = totals.uplink;
        downlink_bytes_ = totals.downlink;
      }
      for (int i = 0; i < 10 && running_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (...) {
    // The totals stay as they were; the session goes on without them.
  }
}

void VpnService::GetTrafficTotals(int64_t* uplink, int64_t* downlink) {
  std::lock_guard lock(stats_mutex_);
  *uplink = uplink_bytes_;
  *downlink = downlink_bytes_;
}

}  // namespace tavrel
