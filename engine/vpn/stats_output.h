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

// Whether the output of "api statsquery" is the core's answer: a "stat" array. Anything else (an
// error text such as "failed to dial") is a failed query, not zero traffic.
bool HasStatArray(const std::string& output);

}  // namespace tavrel
