// The statistics parsers on whatever the core prints.
#include <cstddef>
#include <cstdint>

#include "engine/proxy/query_stats_output.h"
#include "engine/vpn/stats_output.h"
#include "fuzz/fuzz_support.h"

using namespace tavrel;
using namespace tavrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = Input(data, size);
  // Both parsers take the same arbitrary text; apart from the empty-name rule, only crashes and
  // sanitizer reports count here.
  const TrafficTotals vpn = ParseVpnStatsOutput(in);
  const auto counters = ParseQueryStatsOutput(in);
  for (const auto& [name, value] : counters) Check(!name.empty(), "a counter has a name");
  // The totals are discarded; SumProxyTraffic runs so that any fault inside it shows on these
  // counters.
  const TrafficTotals proxy = SumProxyTraffic(counters);
  (void)vpn, (void)proxy;
  return 0;
}
