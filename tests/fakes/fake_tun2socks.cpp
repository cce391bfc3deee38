// A stand-in for tun2socks.exe: attaches to the simulated WinTUN adapter named on its command line
// (creating it when missing), keeps it up while it runs and logs like the real one. What the
// simulated machine routes into the adapter reaches its relay port and goes on into the SOCKS
// proxy, addressed by IP as the real one sees packets. Switches: FAKE_TUN2SOCKS_EXIT_AFTER_MS,
// FAKE_TUN2SOCKS_NO_ATTACH.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "os/linux/simhost/store.h"
#include "tests/fakes/socket_util.h"

namespace {

// Written by the signal handler and read by main's wait loop and the relay's accept loop; atomic
// so the write is seen across threads.
std::atomic<bool> g_stop{false};

// Only records the request; main notices it within one 20 ms sleep and marks the adapter down
// before it exits.
void OnSignal(int) {
  g_stop = true;
}

// "a.b.c.d:port\n", as the simulated machine addresses a connection into the adapter.
bool ReadDestination(int fd, unsigned char address[4], uint16_t* port) {
  // One byte at a time, so nothing after the newline is consumed; those bytes belong to the
  // relayed stream.
  std::string line;
  char c = 0;
  while (line.size() < 32 && fake::ReadExact(fd, &c, 1) && c != '\n') line += c;
  std::string host;
  in_addr a{};
  if (c != '\n' || !fake::SplitHostPort(line, &host, port) || ::inet_pton(AF_INET, host.c_str(), &a) != 1)
    return false;
  std::memcpy(address, &a, 4);
  return true;
}

// A SOCKS5 greeting that offers only no-authentication, then a CONNECT with an IPv4 address and
// the port high byte first (443 becomes 1, 187). The second byte of each reply must be 0.
bool SocksConnect(int fd, const unsigned char address[4], uint16_t port) {
  const unsigned char hello[3] = {5, 1, 0};
  unsigned char reply[10];
  unsigned char request[10] = {5, 1, 0, 1, address[0], address[1], address[2], address[3],
                               static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port)};
  return fake::WriteAll(fd, hello, 3) && fake::ReadExact(fd, reply, 2) && reply[1] == 0 &&
         fake::WriteAll(fd, request, sizeof(request)) && fake::ReadExact(fd, reply, 10) && reply[1] == 0;
}

// Both directions run on one thread. POLLHUP and POLLERR also wake it so that recv can return 0 or
// an error, and the first end or failed write on either side stops both directions.
void Pipe(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buf[16384];
  while (::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(fds[i].fd, buf, sizeof(buf), 0);
      if (n <= 0 || !fake::WriteAll(fds[1 - i].fd, buf, static_cast<size_t>(n))) return;
    }
  }
}

// Runs detached per connection, so the proxy host is taken by value. The proxy connect waits at
// most 3000 ms.
void RelayOne(int client, std::string proxy_host, uint16_t proxy_port) {
  unsigned char address[4];
  uint16_t port = 0;
  if (ReadDestination(client, address, &port)) {
    const int proxy = fake::ConnectTo(proxy_host, proxy_port, 3000);
    if (proxy >= 0 && SocksConnect(proxy, address, port)) Pipe(client, proxy);
    if (proxy >= 0) ::close(proxy);
  }
  ::close(client);
}

// The adapter's relay: a loopback listener whose port the adapter record names.
int StartRelay(const std::string& proxy_host, uint16_t proxy_port, uint16_t* relay_port) {
  // Port 0 lets the kernel choose; getsockname reads the chosen port back so that it can be
  // written into the adapter record.
  const int listener = fake::Listen("127.0.0.1", 0);
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  if (listener < 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
  *relay_port = ntohs(a.sin_port);
  // g_stop is checked only between accepts, so a blocked accept4 keeps waiting until the process
  // exits.
  std::thread([=] {
    while (!g_stop) {
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) std::thread(RelayOne, client, proxy_host, proxy_port).detach();
    }
  }).detach();
  return listener;
}

// Marking down never creates an adapter, and the lambda returns false when there is none to
// change.
void SetAttached(const std::string& name, bool up, uint16_t relay_port) {
  tavrel::simhost::Store::Default().Update([&](tavrel::simhost::Machine& m) {
    tavrel::simhost::Adapter* a = m.FindAdapter(name);
    if (!a && up) {
      tavrel::simhost::Adapter created;
      created.friendly_name = name;
      created.description = "tun2socks WinTUN";
      created.type = tavrel::simhost::kIfTypePropVirtual;
      // The pid makes each process's id distinct: pid 4321 gives the suffix 100000004321.
      created.wintun_guid = "00000000-0000-4000-8000-" + std::to_string(100000000000 + ::getpid());
      created.instance_id = "SWD\\Wintun\\{" + created.wintun_guid + "}";
      m.devices.push_back({name, created.description, created.instance_id, true, 0});
      a = &m.AddAdapter(created);
    }
    if (!a) return false;
    a->up = up;
    a->owner_pid = up ? ::getpid() : 0;
    a->relay_port = up ? relay_port : 0;
    return true;
  });
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> a(argv + 1, argv + argc);
    std::string device, proxy;
    // Options are read as flag and value pairs; a flag in the last position has no value, and a
    // repeated flag's last value wins.
    for (size_t i = 0; i + 1 < a.size(); ++i) {
      if (a[i] == "-device") device = a[i + 1];
      if (a[i] == "-proxy") proxy = a[i + 1];
    }
    if (device.rfind("tun://", 0) != 0 || proxy.rfind("socks5://", 0) != 0) {
      std::cerr << "tun2socks: usage: -device tun://NAME -proxy socks5://HOST:PORT\r\n";
      return 2;
    }
    const std::string name = device.substr(6);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    // Without attaching, no relay is opened and the store is left alone, yet the process still
    // logs and waits like the attached one.
    const bool attach = std::getenv("FAKE_TUN2SOCKS_NO_ATTACH") == nullptr;
    std::string proxy_host;
    uint16_t proxy_port = 0, relay_port = 0;
    if (!fake::SplitHostPort(proxy.substr(std::strlen("socks5://")), &proxy_host, &proxy_port)) {
      std::cerr << "tun2socks: bad proxy address " << proxy << "\r\n";
      return 2;
    }
    if (attach && StartRelay(proxy_host, proxy_port, &relay_port) < 0) {
      std::cerr << "tun2socks: cannot open the relay\r\n";
      return 1;
    }
    if (attach) SetAttached(name, true, relay_port);
    std::cout << "[INFO] [STACK] " << device << " <-> " << proxy << "\r\n" << std::flush;
    std::cerr << "[INFO] tun2socks started (fake)\r\n" << std::flush;
    const char* exit_after = std::getenv("FAKE_TUN2SOCKS_EXIT_AFTER_MS");
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(exit_after ? std::stoul(exit_after) : 1ul << 40);
    while (!g_stop && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (attach) SetAttached(name, false, 0);
    std::cout << "[INFO] tun2socks stopped\r\n" << std::flush;
    // Whenever the switch is set the status is 1, even when a signal ended the wait first.
    return exit_after ? 1 : 0;
  } catch (const std::exception& e) {
    std::cerr << "tun2socks: " << e.what() << "\r\n";
    return 1;
  }
}
