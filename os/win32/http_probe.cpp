/*
 * Splits a URL into host, path, port and scheme, and times a HEAD request to that target sent
 * through a SOCKS proxy on 127.0.0.1. Each InternetHandle closes its WinHTTP handle when its scope
 * ends, so request, connection and session close in reverse order of opening.
 */
#include "os/http_probe.h"

#include <windows.h>
#include <winhttp.h>

namespace tavrel::os {

namespace {

// Copying is deleted, so each handle is closed once.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h) : h_(h) {}
  ~InternetHandle() {
    if (h_) ::WinHttpCloseHandle(h_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return h_; }

 private:
  HINTERNET h_;
};

}  // namespace

std::optional<HttpTarget> CrackUrl(const std::wstring& url) {
  // The fixed buffers limit the host to 255 characters and the path to 2047; longer parts make the
  // crack fail.
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = ARRAYSIZE(host);
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = ARRAYSIZE(path);
  // A non-zero length asks for the scheme to be parsed, which sets nScheme without copying the
  // text.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return std::nullopt;
  HttpTarget t;
  t.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  // On return the lengths count the characters copied, without the terminator.
  t.host.assign(host, parts.dwHostNameLength);
  t.path.assign(path, parts.dwUrlPathLength);
  // If the URL names no port, nPort holds the scheme's default.
  t.port = parts.nPort;
  return t;
}

bool HeadThroughLocalSocks(uint16_t socks_port, const HttpTarget& target, uint32_t timeout_ms,
                           std::chrono::steady_clock::duration* elapsed) {
  const std::wstring proxy = L"socks=127.0.0.1:" + std::to_wstring(socks_port);
  InternetHandle session(::WinHttpOpen(L"Tavrel/1.0", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                       WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session.get()) return false;
  // Timing starts after the session opens, so elapsed covers connect, send and the response
  // headers.
  const auto start = std::chrono::steady_clock::now();
  InternetHandle connect(::WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
  if (!connect.get()) return false;
  InternetHandle request(::WinHttpOpenRequest(connect.get(), L"HEAD", target.path.c_str(), nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              target.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!request.get()) return false;
  // The same timeout applies to resolve, connect, send and receive.
  const int t = static_cast<int>(timeout_ms);
  ::WinHttpSetTimeouts(request.get(), t, t, t, t);
  const bool ok = ::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                       WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                  ::WinHttpReceiveResponse(request.get(), nullptr);
  *elapsed = std::chrono::steady_clock::now() - start;
  return ok;
}

}  // namespace tavrel::os
