#pragma once

#include <cstdint>
#include <functional>

namespace tavrel::simhost {

// A host of the simulated Internet: answers every HTTP GET on its loopback port with a body of
// the given size, one connection at a time.
class HttpServer {
 public:
  explicit HttpServer(uint64_t body_bytes) : body_bytes_(body_bytes) {}
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Port 0 takes a free one. False when it cannot listen.
  bool Listen(uint16_t port);
  uint16_t port() const { return port_; }
  // Serves while keep_going answers true (asked at least every 100 ms).
  void ServeWhile(const std::function<bool()>& keep_going);

 private:
  uint64_t body_bytes_;
  int listener_ = -1;
  uint16_t port_ = 0;
};

// Serves for a number of seconds; false when it cannot listen.
bool ServeHttp(uint16_t port, uint64_t body_bytes, int seconds);

}  // namespace tavrel::simhost
