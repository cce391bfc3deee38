#pragma once

#include <cstdint>
#include <string>

// An application on the simulated machine: resolves a name, lets the routing table choose the
// adapter, and fetches over HTTP/1.0 either directly or through whatever is attached to a tunnel
// adapter.
namespace tavrel::simhost {

struct FetchResult {
  bool ok = false;
  std::string adapter;  // the adapter the connection left through
  uint64_t bytes = 0;   // everything received, headers included
  std::string error;
};

// target: NAME:PORT or NAME:PORT/PATH.
FetchResult Fetch(const std::string& target);

// The line a tunnel relay reads first: where the connection was headed.
std::string RelayHeader(const std::string& ipv4, uint16_t port);

}  // namespace tavrel::simhost
