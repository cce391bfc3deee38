/*
 * Fetches a target the way a program that follows the current account's proxy setting would. When
 * ProxyApplies to the host and SocksServerOf finds a SOCKS server, the connection goes through the
 * simulated Internet to that server. There a SOCKS4 CONNECT asks for the resolved target, and an
 * HTTP/1.0 GET follows. In every other case the call falls back to Fetch and its routing.
 * proxy_text is written only on the proxy path, where the adapter reads "proxy".
 */
#include "os/linux/simhost/proxy_fetch.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "os/linux/simhost/internet.h"
#include "os/linux/simhost/routing.h"

namespace tavrel::simhost {

namespace {

bool SendBytes(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool ReceiveExact(int fd, unsigned char* data, size_t size) {
  for (size_t got = 0; got < size;) {
    const ssize_t n = ::recv(fd, data + got, size - got, 0);
    // A peer that closes before all bytes arrive fails the read, so a short SOCKS reply is never
    // taken as a grant.
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// A SOCKS4 CONNECT to ipv4:port over fd; true when the proxy granted it.
bool Socks4Connect(int fd, const std::string& ipv4, uint16_t port) {
  in_addr a{};
  if (::inet_pton(AF_INET, ipv4.c_str(), &a) != 1) return false;
  // Version 4, command 1 (CONNECT), then the port in network order: 8080 is 0x1F90 and is sent as
  // 0x1F, 0x90.
  std::string request = {4, 1, static_cast<char>(port >> 8), static_cast<char>(port & 0xff)};
  // s_addr from inet_pton is already in network order, so its four bytes go out unchanged.
  request.append(reinterpret_cast<const char*>(&a.s_addr), 4);
  request.push_back('\0');  // no user id
  unsigned char reply[8];
  // The reply always has 8 bytes, and a second byte of 0x5A is the SOCKS4 code for a granted
  // request.
  return SendBytes(fd, request) && ReceiveExact(fd, reply, sizeof(reply)) && reply[1] == 0x5A;
}

}  // namespace

FetchResult FetchFollowingSystemProxy(const std::string& target, std::string* proxy_text) {
  const size_t slash = target.find('/');
  const std::string authority = target.substr(0, slash);
  const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
  const size_t colon = authority.rfind(':');
  // Without a colon the host stays empty, and Fetch then reports the malformed target.
  const std::string host = authority.substr(0, colon == std::string::npos ? 0 : colon);
  const Store store = Store::Default();
  const SystemProxy proxy = store.Read().ProxyOf(CurrentAccount());
  std::string proxy_host;
  uint16_t proxy_port = 0;
  if (host.empty() || !ProxyApplies(proxy, host) ||
      !SocksServerOf(proxy, &proxy_host, &proxy_port))
    return Fetch(target);
  *proxy_text = proxy.server;
  FetchResult result;
  result.adapter = "proxy";
  int port = 0;
  // A non-numeric port makes std::stoi throw; port then stays 0 and is refused below.
  try {
    port = std::stoi(authority.substr(colon + 1));
  } catch (const std::exception&) {
  }
  const auto ipv4 = ResolveSimulated(store, host);
  const auto proxy_ip = SameIgnoringCase(proxy_host, "localhost") ? std::optional<std::string>("127.0.0.1")
                                                                  : ResolveSimulated(store, proxy_host);
  // The port is checked before the names, so a malformed target gets that error even when
  // resolution also failed.
  if (port <= 0 || port > 65535) return result.error = "expected NAME:PORT[/PATH]: " + target, result;
  if (!ipv4) return result.error = "cannot resolve " + host, result;
  if (!proxy_ip) return result.error = "cannot resolve the proxy " + proxy_host, result;
  // The proxy's address goes through the endpoint table like any other simulated host, unless it
  // is a loopback address.
  const int fd = ConnectSimulated(*proxy_ip, proxy_port, &result.error);
  if (fd < 0) return result;
  // Any failure in the handshake or the request send gets the same refusal message.
  if (!Socks4Connect(fd, *ipv4, static_cast<uint16_t>(port)) ||
      !SendBytes(fd, "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n")) {
    ::close(fd);
    return result.error = "the proxy " + proxy.server + " refused the connection", result;
  }
  char buf[16384];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) result.bytes += static_cast<uint64_t>(n);
  ::close(fd);
  // As in Fetch, success needs an orderly close after at least one byte.
  result.ok = n == 0 && result.bytes > 0;
  if (!result.ok) result.error = "no answer from " + host + " through the proxy";
  return result;
}

}  // namespace tavrel::simhost
