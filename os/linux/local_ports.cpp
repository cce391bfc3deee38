#include "os/local_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrel::os {

namespace {

// A loopback TCP socket bound to port, or -1.
int BindLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool IsLocalPortFree(int32_t port) {
  if (port < 0 || port > 65535) return false;
  const int fd = BindLoopback(static_cast<uint16_t>(port));
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

uint16_t FindFreeLocalPort() {
  const int fd = BindLoopback(0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  const bool ok = ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}

}  // namespace tavrel::os
