#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

struct TrafficTotals {
  int64_t uplink = 0;
  int64_t downlink = 0;
  bool operator==(const TrafficTotals&) const = default;
};

// Sums the proxy outbound's counters in the output of "api statsquery" (flat entries of a "stat"
// array). Output without a "stat" array gives zeros.
TrafficTotals ParseVpnStatsOutput(const std::string& output);

}  // namespace tavrel
