/*
 * Counts connected time as finished whole seconds plus the start of the running interval. Both
 * functions cut the running interval to whole seconds and clamp negatives to zero.
 */
#include "plugin/connected_time.h"

namespace tavrel {

namespace {

constexpr int64_t kNsPerSec = 1000000000;

}  // namespace

int64_t ConnectedDurationSec(const ConnectedTime& time, int64_t now_ns) {
  int64_t sec = time.total_sec;
  // For example, total 10, since 1000000000 and now 3500000000 gives 10 + 2 = 12.
  if (time.since_ns != 0) sec += (now_ns - time.since_ns) / kNsPerSec;
  return sec < 0 ? 0 : sec;
}

void SetConnectedTimeActive(ConnectedTime* time, bool active, int64_t now_ns) {
  if (active) {
    // An interval already running keeps its start.
    if (time->since_ns == 0) time->since_ns = now_ns;
    return;
  }
  if (time->since_ns == 0) return;
  // Each stop drops the sub-second remainder of its interval.
  time->total_sec += (now_ns - time->since_ns) / kNsPerSec;
  if (time->total_sec < 0) time->total_sec = 0;
  time->since_ns = 0;
}

}  // namespace tavrel
