#include "os/linux/simhost/internet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "os/linux/simhost/routing.h"

namespace tavrel::simhost {

namespace fs = std::filesystem;

namespace {

constexpr int kConnectTimeoutMs = 3000;

fs::path HostsFile(const Store& store) {
  // The hosts file sits under the store folder at the path Windows uses.
  return store.Dir() / "Windows/System32/drivers/etc/hosts";
}

bool IsHostName(const std::string& name) {
  auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  // Accepts letters, digits, dots and hyphens, with a letter or digit at each end and 253
  // characters at most.
  if (name.empty() || name.size() > 253 || !alnum(name.front()) || !alnum(name.back())) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return alnum(c) || c == '.' || c == '-'; });
}

bool IsLoopback(uint32_t host_order) {
  return (host_order >> 24) == 127;
}

bool AppendHostsLine(const Store& store, const std::string& ipv4, const std::string& name) {
  std::error_code ec;
  // A directory error is ignored here because a failed open still shows in the stream state
  // returned below.
  fs::create_directories(HostsFile(store).parent_path(), ec);
  std::ofstream out(HostsFile(store), std::ios::app | std::ios::binary);
  out << ipv4 << " " << name << "\r\n";
  return static_cast<bool>(out);
}

int ConnectLoopback(uint16_t port, std::string* error) {
  // The socket is nonblocking so the connect can be bounded by kConnectTimeoutMs instead of the
  // system timeout.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return *error = std::strerror(errno), -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  if (rc != 0 && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int err = ETIMEDOUT;
    socklen_t len = sizeof(err);
    // SO_ERROR gives the outcome of the pending connect; when poll times out or fails, err keeps
    // ETIMEDOUT, and copying it into errno feeds the message below.
    if (::poll(&p, 1, kConnectTimeoutMs) == 1) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    rc = err == 0 ? 0 : (errno = err, -1);
  }
  if (rc != 0) {
    *error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool AddEndpoint(const Store& store, const std::string& name, const std::string& ipv4, uint16_t port,
                 uint16_t local_port, std::string* error) {
  const auto address = ParseIpv4(ipv4);
  if (!IsHostName(name)) return *error = "not a host name: " + name, false;
  if (!address) return *error = "not an IPv4 address: " + ipv4, false;
  if (IsLoopback(*address)) return *error = "a simulated address lies outside 127.0.0.0/8", false;
  if (port == 0 || local_port == 0) return *error = "ports run from 1 to 65535", false;
  const bool saved = store.Update([&](Machine& m) {
    // Removing the old entry first keeps at most one endpoint per address and port, so the latest
    // call wins.
    std::erase_if(m.endpoints, [&](const Endpoint& e) { return e.address == ipv4 && e.port == port; });
    m.endpoints.push_back({name, ipv4, port, local_port});
    return true;
  });
  if (!saved || !AppendHostsLine(store, ipv4, name)) return *error = "cannot write " + store.Dir().string(), false;
  return true;
}

std::optional<uint16_t> LoopbackPortFor(const Machine& m, const std::string& ipv4, uint16_t port) {
  for (const auto& e : m.endpoints)
    if (e.address == ipv4 && e.port == port) return e.local_port;
  return std::nullopt;
}

int ConnectSimulated(const std::string& ipv4, uint16_t port, std::string* error) {
  const auto address = ParseIpv4(ipv4);
  if (!address) return *error = "not an IPv4 address: " + ipv4, -1;
  if (IsLoopback(*address)) return ConnectLoopback(port, error);
  // The store is read on every call, so endpoints added by other processes after this one started
  // are seen.
  const auto local = LoopbackPortFor(Store::Default().Read(), ipv4, port);
  if (!local) return *error = ipv4 + ":" + std::to_string(port) + ": no such host on the simulated Internet", -1;
  return ConnectLoopback(*local, error);
}

std::optional<std::string> ResolveSimulated(const Store& store, const std::string& name) {
  if (ParseIpv4(name)) return name;
  std::ifstream in(HostsFile(store));
  for (std::string line; std::getline(in, line);) {
    // Text after '#' is dropped. A line counts only when its first field parses as IPv4, so IPv6
    // lines are skipped, and the first line that lists the name wins.
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string address, alias;
    if (!(fields >> address) || !ParseIpv4(address)) continue;
    while (fields >> alias)
      if (SameIgnoringCase(alias, name)) return address;
  }
  return std::nullopt;
}

}  // namespace tavrel::simhost
