/*
 * Resolves a host name to its IPv4 addresses in network byte order, starting and stopping Winsock
 * around getaddrinfo and returning 0, or else the WSAStartup or getaddrinfo error code.
 */
#include <winsock2.h>

#include <ws2tcpip.h>

#include "os/ip_helper.h"

namespace tavrel::os {

uint32_t ResolveIpv4(const std::string& host, std::vector<uint32_t>* addresses) {
  addresses->clear();
  WSADATA wsa{};
  if (const int r = ::WSAStartup(MAKEWORD(2, 2), &wsa); r != 0) return static_cast<uint32_t>(r);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  const int r = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (r == 0) {
    // Only AF_INET entries are kept, although the hint already asks for no others.
    for (auto* a = result; a; a = a->ai_next)
      if (a->ai_family == AF_INET)
        addresses->push_back(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.S_un.S_addr);
    ::freeaddrinfo(result);
  }
  ::WSACleanup();
  return static_cast<uint32_t>(r);
}

}  // namespace tavrel::os
