#pragma once

#include <cstdint>
#include <string>

#include "flutter/encodable_value.h"

namespace tavrel {

inline constexpr char kStateConnecting[] = "CONNECTING";
inline constexpr char kStateConnected[] = "CONNECTED";
inline constexpr char kStateDisconnected[] = "DISCONNECTED";

// One status event: connected seconds, uplink and downlink bytes since the previous tick, the two
// totals, and the state, all as text.
flutter::EncodableList StatusEvent(int64_t duration_sec, int64_t uplink_delta, int64_t downlink_delta,
                                   int64_t uplink_total, int64_t downlink_total, const std::string& state);
// "0" in the five numeric places.
flutter::EncodableList ZeroStatusEvent(const std::string& state);

// "[a, b, ...]" for the log; an element that is not text shows as "?".
std::string DescribeStatusEvent(const flutter::EncodableList& event);

}  // namespace tavrel
