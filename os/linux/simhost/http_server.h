#pragma once

#include <cstdint>

namespace tavrel::simhost {

// A host of the simulated Internet: answers every HTTP request on 127.0.0.1:port with a body of
// body_bytes, one connection at a time, until seconds have passed. False when it cannot listen.
bool ServeHttp(uint16_t port, uint64_t body_bytes, int seconds);

}  // namespace tavrel::simhost
