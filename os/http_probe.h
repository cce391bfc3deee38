#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrel::os {

struct HttpTarget {
  std::wstring host;
  uint16_t port = 0;
  std::wstring path;  // sent as it is
  bool secure = false;
};

// WinHttpCrackUrl: scheme, host and path (no query); the port is 0 when the URL names none. Empty
// when the URL cannot be split (no scheme, for one).
std::optional<HttpTarget> CrackUrl(const std::wstring& url);

// One HEAD request through the SOCKS proxy "socks=127.0.0.1:socks_port" (WinHTTP, named proxy), with
// timeout_ms for resolution, connect, send and receive. True when the response headers arrived;
// elapsed is the time from the connect to their arrival.
bool HeadThroughLocalSocks(uint16_t socks_port, const HttpTarget& target, uint32_t timeout_ms,
                           std::chrono::steady_clock::duration* elapsed);

}  // namespace tavrel::os
