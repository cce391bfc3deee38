// Real name resolution, after the simulated machine's own hosts file, as Windows reads its own first.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#include "os/ip_helper.h"
#include "os/linux/simhost/folders.h"
#include "os/linux/simhost/store.h"

namespace tavrel::os {

namespace {

// Windows Sockets code for host not found. It is returned when neither the hosts file nor the
// resolver yields an address.
constexpr uint32_t kWsaHostNotFound = 11001;

// Reads the simulated hosts file, where '#' starts a comment and the first field must be a dotted
// IPv4 address. Every later field is a name compared without case. Each matching line adds its
// address in network byte order, so duplicates are kept.
std::vector<uint32_t> FromHostsFile(const std::string& host) {
  std::vector<uint32_t> found;
  std::ifstream in(linux_host::SimhostDirectory() / "Windows/System32/drivers/etc/hosts");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string address, name;
    if (!(fields >> address)) continue;
    in_addr a{};
    if (inet_pton(AF_INET, address.c_str(), &a) != 1) continue;
    while (fields >> name)
      if (simhost::SameIgnoringCase(name, host)) found.push_back(a.s_addr);
  }
  return found;
}

}  // namespace

uint32_t ResolveIpv4(const std::string& host, std::vector<uint32_t>* addresses) {
  addresses->clear();
  *addresses = FromHostsFile(host);
  if (!addresses->empty()) return 0;
  // A simulated DNS outage fails only names that are missing from the hosts file.
  if (simhost::Store::Default().Read().dns_unreachable) return kWsaHostNotFound;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  // Only IPv4 stream results are asked for, and the addresses stay in network byte order as they
  // are in sockaddr_in.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) return kWsaHostNotFound;
  for (auto* r = result; r; r = r->ai_next)
    if (r->ai_family == AF_INET)
      addresses->push_back(reinterpret_cast<const sockaddr_in*>(r->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(result);
  return 0;
}

}  // namespace tavrel::os
