/*
 * Converts a time_t to local broken-down time with the reentrant localtime_r, failing as false.
 */
#include "os/clock.h"

namespace tavrel::os {

bool ToLocalTime(std::time_t t, std::tm* out) {
  return ::localtime_r(&t, out) != nullptr;
}

}  // namespace tavrel::os
