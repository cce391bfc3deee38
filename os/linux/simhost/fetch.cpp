/*
 * Fetches NAME:PORT[/PATH] over HTTP/1.0 the way a program on the simulated machine would. The
 * name resolves through the machine's hosts file, and the stored routing table picks the adapter.
 * Open then either connects straight to the simulated address or hands the connection to the relay
 * of a tunnel adapter, which reads a RelayHeader line first. The reply is only counted, never
 * parsed.
 */
#include "os/linux/simhost/fetch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "os/linux/simhost/internet.h"
#include "os/linux/simhost/routing.h"

namespace tavrel::simhost {

namespace {

struct Target {
  std::string host;
  uint16_t port = 0;
  std::string path = "/";
};

// The last colon before the first slash splits host from port, so "web:8080/a/b" gives host "web",
// port 8080 and path "/a/b"; without a slash the path stays "/".
std::optional<Target> ParseTarget(const std::string& text) {
  Target t;
  const size_t slash = text.find('/');
  const std::string authority = text.substr(0, slash);
  if (slash != std::string::npos) t.path = text.substr(slash);
  const size_t colon = authority.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  t.host = authority.substr(0, colon);
  const std::string digits = authority.substr(colon + 1);
  // Five digits at most keeps std::stoul from throwing, and the range check below then refuses 0
  // and 65536 to 99999.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const unsigned long port = std::stoul(digits);
  if (port == 0 || port > 65535) return std::nullopt;
  t.port = static_cast<uint16_t>(port);
  return t;
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a peer that has gone into a failed send instead of SIGPIPE.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The socket the connection leaves through: direct, or into the relay of the tunnel adapter.
int Open(const Adapter& adapter, const std::string& ipv4, uint16_t port, std::string* error) {
  if (adapter.type != kIfTypePropVirtual) return ConnectSimulated(ipv4, port, error);
  // A relay port of 0 means no process has attached to the tunnel adapter.
  if (adapter.relay_port == 0) return *error = "nothing is attached to " + adapter.friendly_name, -1;
  const int fd = ConnectSimulated("127.0.0.1", adapter.relay_port, error);
  // The header has to precede the request so the relay knows where to forward; on failure the
  // socket is closed here because the caller only gets -1.
  if (fd >= 0 && !SendAll(fd, RelayHeader(ipv4, port))) {
    ::close(fd);
    return *error = "the relay of " + adapter.friendly_name + " hung up", -1;
  }
  return fd;
}

}  // namespace

std::string RelayHeader(const std::string& ipv4, uint16_t port) {
  return ipv4 + ":" + std::to_string(port) + "\n";
}

FetchResult Fetch(const std::string& target_text) {
  FetchResult result;
  const auto target = ParseTarget(target_text);
  if (!target) return result.error = "expected NAME:PORT[/PATH]: " + target_text, result;
  const Store store = Store::Default();
  const auto ipv4 = ResolveSimulated(store, target->host);
  if (!ipv4) return result.error = "cannot resolve " + target->host, result;
  Machine m = store.Read();
  // The dereference holds because ResolveSimulated returns only a literal that parsed or a
  // hosts-file address it checked with ParseIpv4.
  const auto route = BestRoute(m, *ParseIpv4(*ipv4));
  const Adapter* adapter = route ? m.FindAdapterByIndex(route->if_index) : nullptr;
  if (!adapter) return result.error = "no route to " + *ipv4, result;
  // Set before connecting so that a failed connection still names the adapter the route chose.
  result.adapter = adapter->friendly_name;
  const int fd = Open(*adapter, *ipv4, target->port, &result.error);
  if (fd < 0) return result;
  const std::string request = "GET " + target->path + " HTTP/1.0\r\nHost: " + target->host + "\r\n\r\n";
  if (!SendAll(fd, request)) {
    ::close(fd);
    return result.error = "connection closed before the request was sent", result;
  }
  char buf[16384];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) result.bytes += static_cast<uint64_t>(n);
  ::close(fd);
  // n is 0 on an orderly close and negative on a receive error; an empty reply fails too.
  result.ok = n == 0 && result.bytes > 0;
  if (!result.ok) result.error = "no answer from " + target->host;
  return result;
}

}  // namespace tavrel::simhost
