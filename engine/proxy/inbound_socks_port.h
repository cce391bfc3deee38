#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// The local SOCKS port a delay probe goes through: the "in_proxy" inbound, a "socks" inbound, or
// the first inbound port; 10807 when none is found. Keeps the low 16 bits of the number.
uint16_t ExtractInboundSocksPort(const std::string& config);

}  // namespace tavrel
