#pragma once

#include <cstdint>

namespace tavrel {

// The connected-time counter: whole seconds of finished connected intervals, and the start of the
// running one in steady-clock nanoseconds (0: not counting).
struct ConnectedTime {
  int64_t total_sec = 0;
  int64_t since_ns = 0;
};

// total_sec plus the whole seconds of the running interval at now_ns; never negative.
int64_t ConnectedDurationSec(const ConnectedTime& time, int64_t now_ns);

// Starts an interval (one already running is left alone) or folds the running one into the total.
void SetConnectedTimeActive(ConnectedTime* time, bool active, int64_t now_ns);

}  // namespace tavrel
