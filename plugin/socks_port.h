#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// The configuration's local SOCKS inbound port, for probing a running service session; 10807 when
// none is found or the number is not a port.
uint16_t ExtractSocksPort(const std::string& config);

}  // namespace tavrel
