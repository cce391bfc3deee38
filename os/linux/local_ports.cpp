#include "os/local_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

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

// The socket inodes among the process's open files.
std::set<std::string> SocketInodes(uint32_t pid) {
  std::set<std::string> inodes;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), link_ec).string();
    if (!link_ec && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  return inodes;
}

// The rows of a /proc/net/tcp table in LISTEN state whose socket is one of inodes.
void AddListeners(std::istream& table, const std::set<std::string>& inodes, std::set<uint16_t>* ports) {
  std::string line;
  std::getline(table, line);  // the heading
  // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
  while (std::getline(table, line)) {
    std::istringstream row(line);
    std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(row >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    const size_t colon = local.rfind(':');
    if (state != "0A" || colon == std::string::npos || inodes.count(inode) == 0) continue;  // 0A: LISTEN
    ports->insert(static_cast<uint16_t>(std::strtoul(local.c_str() + colon + 1, nullptr, 16)));
  }
}

}  // namespace

bool ListeningTcpPorts(uint32_t pid, std::set<uint16_t>* ports) {
  ports->clear();
  const std::set<std::string> inodes = SocketInodes(pid);
  bool read = false;
  // A core told to listen on every address may hold one dual-stack IPv6 socket.
  for (const char* name : {"tcp", "tcp6"}) {
    std::ifstream table("/proc/" + std::to_string(pid) + "/net/" + name);
    if (!table) continue;
    read = true;
    AddListeners(table, inodes, ports);
  }
  return read;
}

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
