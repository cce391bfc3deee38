#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/vpn/stats_output.h"

namespace tavrel {

// Reads "api statsquery" output printed one member per line into name -> value.
std::map<std::string, int64_t> ParseQueryStatsOutput(const std::string& output);

// The outbound counters only: each byte also passes an inbound, whose counters would count it twice.
// Of those, a name with "uplink" goes up; of the rest, those with "downlink" go down.
TrafficTotals SumProxyTraffic(const std::map<std::string, int64_t>& counters);

}  // namespace tavrel
