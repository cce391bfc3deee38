/*
 * Parses http and https URLs into an HttpTarget and sends a HEAD request for such a target through
 * a SOCKS proxy on the loopback address, using libcurl. CrackUrl accepts only absolute http or
 * https URLs that have a host. HeadThroughLocalSocks rebuilds a URL from the target's scheme,
 * host, port and path. libcurl's global setup runs once per process before the first easy handle
 * is made, and each libcurl object is freed by its unique_ptr deleter.
 */
#include "os/http_probe.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "os/text_encoding.h"

namespace tavrel::os {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Returns an empty string when the part is absent or cannot be read, so callers test for emptiness
// instead of error codes. The text libcurl allocated is copied and then freed.
std::string UrlPart(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return "";
  std::string text(value);
  curl_free(value);
  return text;
}

// curl_global_init must run before any easy handle exists, and call_once makes the first caller,
// on whatever thread, run it exactly once.
void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Write callback that accepts and drops any body bytes. Returning size*count tells libcurl that
// all bytes were handled, so the transfer is not aborted.
size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

}  // namespace

std::optional<HttpTarget> CrackUrl(const std::wstring& url) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  // No scheme guessing: WinHttpCrackUrl fails on a URL without one.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, WideToUtf8(url).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  const std::string scheme = UrlPart(u.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  HttpTarget t;
  t.secure = scheme == "https";
  t.host = Utf8ToWide(UrlPart(u.get(), CURLUPART_HOST));
  const std::string port = UrlPart(u.get(), CURLUPART_PORT);
  t.port = port.empty() ? 0 : static_cast<uint16_t>(std::stoul(port));
  t.path = Utf8ToWide(UrlPart(u.get(), CURLUPART_PATH));
  // This is checked after all parts are read, and a URL whose host part is empty yields no target.
  if (t.host.empty()) return std::nullopt;
  return t;
}

// A Windows "socks=" entry speaks SOCKS4; the name goes to the proxy (4a), so nothing is resolved
// here and the only connection this makes is to the loopback proxy.
bool HeadThroughLocalSocks(uint16_t socks_port, const HttpTarget& target, uint32_t timeout_ms,
                           std::chrono::steady_clock::duration* elapsed) {
  InitOnce();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  // Port 0 leaves no proxy to reach, so the probe fails before any option is set.
  if (!curl || socks_port == 0) return false;
  const std::string url = std::string(target.secure ? "https://" : "http://") + WideToUtf8(target.host) +
                          ":" + std::to_string(target.port) + WideToUtf8(target.path);
  const std::string proxy = "socks4a://127.0.0.1:" + std::to_string(socks_port);
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "");  // a no_proxy variable may not send it around the proxy
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  // Keeps libcurl from using signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Tavrel/1.0");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout_ms));
  // The whole transfer may take three times the connect limit. For example, 2000 ms to connect
  // allows 6000 ms in all.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms) * 3);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  const auto start = std::chrono::steady_clock::now();
  const CURLcode result = curl_easy_perform(c);
  *elapsed = std::chrono::steady_clock::now() - start;
  return result == CURLE_OK;
}

}  // namespace tavrel::os
