#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// The local SOCKS port a delay probe goes through: the "in_proxy" inbound's, a "socks" inbound's, or
// the first inbound's port, each taken from that object itself; 10807 when none is found. A number
// outside 1..65535 counts as none.
uint16_t ExtractInboundSocksPort(const std::string& config);

}  // namespace tavrel
