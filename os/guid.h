#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tavrel::os {

// A GUID as Windows lays it out.
struct Guid {
  uint32_t data1;
  uint16_t data2, data3;
  uint8_t data4[8];

  friend bool operator==(const Guid&, const Guid&) = default;
};

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case, without braces.
inline std::string FormatGuid(const Guid& g) {
  char buf[40];
  std::snprintf(buf, sizeof(buf), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.data1, g.data2,
                g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6],
                g.data4[7]);
  return buf;
}

}  // namespace tavrel::os
