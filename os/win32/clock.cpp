/*
 * Converts a time_t to local calendar time with localtime_s and reports whether that conversion
 * succeeded.
 */
#include "os/clock.h"

#include <time.h>

namespace tavrel::os {

bool ToLocalTime(std::time_t t, std::tm* out) {
  return ::localtime_s(out, &t) == 0;
}

}  // namespace tavrel::os
