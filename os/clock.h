#pragma once

#include <ctime>

namespace tavrel::os {

// Local time of a calendar time; false when it cannot be converted.
bool ToLocalTime(std::time_t t, std::tm* out);

}  // namespace tavrel::os
