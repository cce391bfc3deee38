#pragma once

#include <cstdint>
#include <set>

namespace tavrel::os {

// Binds a TCP socket to 127.0.0.1:port and closes it again: whether the bind succeeded.
bool IsLocalPortFree(int32_t port);
// The port the system gives a TCP socket bound to 127.0.0.1:0; 0 when any step failed.
uint16_t FindFreeLocalPort();
// The TCP ports (IPv4 and IPv6) the process listens on (GetExtendedTcpTable, TCP_TABLE_OWNER_PID_LISTENER);
// false when the table cannot be read.
bool ListeningTcpPorts(uint32_t pid, std::set<uint16_t>* ports);

}  // namespace tavrel::os
