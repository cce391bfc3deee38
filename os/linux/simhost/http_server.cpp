#include "os/linux/simhost/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace tavrel::simhost {

namespace {

using Clock = std::chrono::steady_clock;

int ListenLoopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

enum class Method { kNone, kGet, kHead };

// Reads the request head, bounded in size and time, so a silent client cannot hold the server.
Method ReadRequestHead(int fd) {
  std::string head;
  char buf[1024];
  // Each wait lasts at most 2000 ms. Reading stops near 16 KiB even without a blank line, and only
  // the first word of what arrived decides the method.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) != 1) return Method::kNone;
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0) return Method::kNone;
    head.append(buf, static_cast<size_t>(n));
  }
  if (head.rfind("GET ", 0) == 0) return Method::kGet;
  return head.rfind("HEAD ", 0) == 0 ? Method::kHead : Method::kNone;
}

// A HEAD request (a delay probe) gets the head alone.
void Answer(int fd, uint64_t body_bytes, Method method) {
  // Content-Length carries the full body size for HEAD too, so a probe sees what a GET would get.
  std::string out = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    std::to_string(body_bytes) + "\r\n\r\n";
  const std::string chunk(16384, 'x');
  uint64_t left = method == Method::kHead ? 0 : body_bytes;
  bool ok = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
  while (ok && left > 0) {
    // Sent in pieces of at most 16384 bytes: a 40000-byte body goes out as 16384, 16384 and 7232
    // when each send takes its whole piece.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
    const ssize_t sent = ::send(fd, chunk.data(), n, MSG_NOSIGNAL);
    ok = sent > 0;
    if (ok) left -= static_cast<uint64_t>(sent);
  }
}

}  // namespace

HttpServer::~HttpServer() {
  if (listener_ >= 0) ::close(listener_);
}

bool HttpServer::Listen(uint16_t port) {
  listener_ = ListenLoopback(port);
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  // A requested port of 0 binds a free one, so the real port has to come from getsockname.
  if (listener_ < 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
  port_ = ntohs(a.sin_port);
  return true;
}

void HttpServer::ServeWhile(const std::function<bool()>& keep_going) {
  while (listener_ >= 0 && keep_going()) {
    pollfd p{listener_, POLLIN, 0};
    // A timeout only loops back, so keep_going is asked again.
    if (::poll(&p, 1, 100) != 1) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    if (const Method m = ReadRequestHead(client); m != Method::kNone) Answer(client, body_bytes_, m);
    ::close(client);
  }
}

bool ServeHttp(uint16_t port, uint64_t body_bytes, int seconds) {
  HttpServer server(body_bytes);
  if (!server.Listen(port)) return false;
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  // Returns true once the deadline passes, even if no client ever came.
  server.ServeWhile([&] { return Clock::now() < deadline; });
  return true;
}

}  // namespace tavrel::simhost
