/*
 * Measures the round-trip delay of one HEAD request sent through the local SOCKS port. The two
 * variants differ in how they split the URL (SplitProbeUrl by hand, or os::CrackUrl), in their
 * timeouts (5 s against 8 s), and in how ParsedUrlDelay and CrackedUrlDelay turn the elapsed time
 * into a result; both give -1 on failure.
 */
#include "engine/proxy/delay_probe.h"

#include "engine/text/text_scan.h"

namespace tavrel {

namespace {

constexpr uint32_t kParsedTimeoutMs = 5000;
constexpr uint32_t kCrackedTimeoutMs = 8000;

// The URL is expected to be ASCII: each byte becomes one UTF-16 unit.
std::wstring Widen(const std::string& s) {
  std::wstring w;
  // Each byte becomes its own code point, so non-ASCII UTF-8 bytes turn into separate Latin-1
  // characters and aren't decoded.
  for (unsigned char c : s) w.push_back(static_cast<wchar_t>(c));
  return w;
}

int64_t WholeMilliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace

std::optional<os::HttpTarget> SplitProbeUrl(const std::string& url) {
  std::string rest = url;
  bool secure = true;
  // A URL without a scheme falls through with secure still true, so "example.com/x" is TLS on port
  // 443.
  if (rest.rfind("https://", 0) == 0) {
    rest = rest.substr(8);
  } else if (rest.rfind("http://", 0) == 0) {
    rest = rest.substr(7);
    secure = false;
  }
  const size_t slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  const std::string path = slash == std::string::npos ? "/" : "/" + rest.substr(slash + 1);
  if (host.empty()) return std::nullopt;
  uint16_t port = secure ? 443 : 80;
  if (const size_t colon = host.find(':'); colon != std::string::npos) {
    const auto value = text::ParseInt32(host.substr(colon + 1));
    if (!value) return std::nullopt;
    // The cast keeps only the low 16 bits: a port text of 70000 becomes 4464.
    port = static_cast<uint16_t>(*value);
    host.resize(colon);
  }
  if (host.empty()) return std::nullopt;
  os::HttpTarget t;
  t.host = Widen(host);
  t.port = port;
  t.path = Widen(path);
  t.secure = secure;
  return t;
}

int ParsedUrlDelay(bool ok, std::chrono::steady_clock::duration elapsed) {
  if (!ok) return -1;
  const int64_t ms = WholeMilliseconds(elapsed);
  // Example: 0.4 ms truncates to 0 and is reported as 1, so a success never reads as 0.
  return ms < 1 ? 1 : static_cast<int>(ms);
}

int CrackedUrlDelay(bool ok, std::chrono::steady_clock::duration elapsed) {
  const int64_t ms = WholeMilliseconds(elapsed);
  // The same 0.4 ms gives 0 here and is reported as -1, like a failure.
  return ok && ms > 0 ? static_cast<int>(ms) : -1;
}

int ProbeDelayParsedUrl(uint16_t port, const std::string& url) {
  if (port == 0) return -1;
  const auto target = SplitProbeUrl(url);
  if (!target) return -1;
  std::chrono::steady_clock::duration elapsed{};
  const bool ok = os::HeadThroughLocalSocks(port, *target, kParsedTimeoutMs, &elapsed);
  return ParsedUrlDelay(ok, elapsed);
}

int ProbeDelayCrackedUrl(uint16_t port, const std::string& url) {
  auto target = os::CrackUrl(Widen(url));
  if (!target) return -1;
  // When CrackUrl leaves the port at 0, the scheme's default port is used.
  if (target->port == 0) target->port = target->secure ? 443 : 80;
  std::chrono::steady_clock::duration elapsed{};
  const bool ok = os::HeadThroughLocalSocks(port, *target, kCrackedTimeoutMs, &elapsed);
  return CrackedUrlDelay(ok, elapsed);
}

}  // namespace tavrel
