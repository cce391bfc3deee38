/*
 * Builds the six-element status lists sent to the UI, with every number turned into decimal text,
 * and renders such a list back into a bracketed log line.
 */
#include "plugin/status_event.h"

namespace tavrel {

flutter::EncodableList StatusEvent(int64_t duration_sec, int64_t uplink_delta, int64_t downlink_delta,
                                   int64_t uplink_total, int64_t downlink_total, const std::string& state) {
  return {flutter::EncodableValue(std::to_string(duration_sec)), flutter::EncodableValue(std::to_string(uplink_delta)),
          flutter::EncodableValue(std::to_string(downlink_delta)),
          flutter::EncodableValue(std::to_string(uplink_total)),
          flutter::EncodableValue(std::to_string(downlink_total)), flutter::EncodableValue(state)};
}

flutter::EncodableList ZeroStatusEvent(const std::string& state) {
  return StatusEvent(0, 0, 0, 0, 0, state);
}

std::string DescribeStatusEvent(const flutter::EncodableList& event) {
  std::string text = "[";
  for (size_t i = 0; i < event.size(); ++i) {
    if (i > 0) text += ", ";
    // get_if yields null for an element that is not a string, so a list holding raw numbers still
    // describes without throwing.
    const auto* s = std::get_if<std::string>(&event[i]);
    text += s ? *s : "?";
  }
  return text + "]";
}

}  // namespace tavrel
