#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "os/http_probe.h"

namespace tavrel {

// The hand split of ProbeDelayParsedUrl: "https://" or no scheme is TLS on 443, "http://" plain on
// 80; the host runs to the first "/", a ":" in it gives the port (stoi-like, low 16 bits); query and
// fragment stay in the path. Empty for an empty host or a port text without a number.
std::optional<os::HttpTarget> SplitProbeUrl(const std::string& url);

// The result rules: whole milliseconds, truncated. The parsed variant counts a response within the
// same millisecond as 1; the cracked variant reports it as -1.
int ParsedUrlDelay(bool ok, std::chrono::steady_clock::duration elapsed);
int CrackedUrlDelay(bool ok, std::chrono::steady_clock::duration elapsed);

// One HEAD request through the SOCKS port at 127.0.0.1; the delay in ms or -1. The parsed variant
// waits 5 s per step, the cracked one (WinHttpCrackUrl, no query sent) 8 s.
int ProbeDelayParsedUrl(uint16_t port, const std::string& url);
int ProbeDelayCrackedUrl(uint16_t port, const std::string& url);

}  // namespace tavrel
