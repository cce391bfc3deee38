#pragma once

#include <cstdint>

namespace tavrel::os {

// A GUID as Windows lays it out.
struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];

  friend bool operator==(const Guid&, const Guid&) = default;
};

}  // namespace tavrel::os
