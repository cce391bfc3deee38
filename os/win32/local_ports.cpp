#include "os/local_ports.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <vector>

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

namespace {

// The listeners of one address family owned by pid, added to ports; false when the table cannot be read.
template <typename Table>
bool AddListeners(ULONG family, uint32_t pid, std::set<uint16_t>* ports) {
  std::vector<unsigned char> buf(16384);
  for (int attempt = 0; attempt < 4; ++attempt) {
    ULONG size = static_cast<ULONG>(buf.size());
    const DWORD rc = ::GetExtendedTcpTable(buf.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (rc == ERROR_INSUFFICIENT_BUFFER) {
      buf.resize(size + 4096);  // the table may grow before the next call
      continue;
    }
    if (rc != NO_ERROR) return false;
    const auto* table = reinterpret_cast<const Table*>(buf.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
      if (table->table[i].dwOwningPid == pid)
        ports->insert(::ntohs(static_cast<u_short>(table->table[i].dwLocalPort)));
    }
    return true;
  }
  return false;
}

}  // namespace

bool ListeningTcpPorts(uint32_t pid, std::set<uint16_t>* ports) {
  ports->clear();
  // A core told to listen on every address holds one dual-stack IPv6 socket.
  const bool v4 = AddListeners<MIB_TCPTABLE_OWNER_PID>(AF_INET, pid, ports);
  const bool v6 = AddListeners<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, pid, ports);
  return v4 || v6;
}

}  // namespace tavrel::os
