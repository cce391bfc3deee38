#include "os/local_ports.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tavrel::os {

namespace {

// Winsock for the length of one probe.
class WinsockScope {
 public:
  WinsockScope() {
    WSADATA data;
    ok_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockScope() {
    if (ok_) ::WSACleanup();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

SOCKET BindLoopback(uint16_t port) {
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = ::htons(port);
  a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

}  // namespace

bool IsLocalPortFree(int32_t port) {
  if (port < 0 || port > 65535) return false;
  WinsockScope winsock;
  if (!winsock.ok()) return false;
  const SOCKET s = BindLoopback(static_cast<uint16_t>(port));
  if (s == INVALID_SOCKET) return false;
  ::closesocket(s);
  return true;
}

uint16_t FindFreeLocalPort() {
  WinsockScope winsock;
  if (!winsock.ok()) return 0;
  const SOCKET s = BindLoopback(0);
  if (s == INVALID_SOCKET) return 0;
  sockaddr_in a{};
  int len = sizeof(a);
  const bool ok = ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::closesocket(s);
  return ok ? ::ntohs(a.sin_port) : 0;
}

}  // namespace tavrel::os
