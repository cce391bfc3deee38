#pragma once

#include <cstdint>

namespace tavrel::os {

// Binds a TCP socket to 127.0.0.1:port and closes it again: whether the bind succeeded.
bool IsLocalPortFree(int32_t port);
// The port the system gives a TCP socket bound to 127.0.0.1:0; 0 when any step failed.
uint16_t FindFreeLocalPort();

}  // namespace tavrel::os
