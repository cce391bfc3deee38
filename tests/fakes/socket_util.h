#pragma once

// Small blocking-socket helpers for the fake cores; loopback only.
#include <cstdint>
#include <string>

namespace fake {

// A listening TCP socket on host:port (host "127.0.0.1"); -1 on failure.
int Listen(const std::string& host, uint16_t port);
// An IPv4 literal in 127.0.0.0/8 only.
int ConnectTo(const std::string& host, uint16_t port, int timeout_ms);
bool WriteAll(int fd, const void* data, size_t size);
bool ReadExact(int fd, void* data, size_t size);
// Splits "host:port"; false when there is no port.
bool SplitHostPort(const std::string& address, std::string* host, uint16_t* port);

}  // namespace fake
