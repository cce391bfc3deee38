/*
 * Hands each child pipe end to a detached thread that reads up to 4096 bytes at a time until a
 * read fails, relaying each chunk. xray chunks go to stderr as they are. tun2socks chunks lose
 * trailing line ends, are skipped when nothing is left, and also go to the tunnel log.
 */
#include "engine/vpn/output_pumps.h"

#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "engine/tunnel_log.h"

namespace tavrel {

namespace {

constexpr size_t kChunk = 4096;

template <typename Relay>
void Pump(os::PipeReader pipe, Relay relay) noexcept {
  try {
    char buffer[kChunk + 1];
    size_t got = 0;
    while (pipe.Read(buffer, kChunk, &got)) relay(std::string(buffer, got));
  } catch (...) {
    // A relay that fails must not take the process down; the pipe closes below.
  }
}

void StartDetached(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (...) {
    // No thread: the output of this stream is lost, the child runs on.
  }
}

}  // namespace

std::string TrimLineEnds(std::string chunk) {
  while (!chunk.empty() && (chunk.back() == '\r' || chunk.back() == '\n')) chunk.pop_back();
  return chunk;
}

void StartXrayOutputPump(os::PipeReader pipe, const char* stream) {
  if (!pipe.Valid()) return;
  // std::function needs a copyable callable; holding the reader behind a shared_ptr keeps the
  // lambda copyable.
  auto shared = std::make_shared<os::PipeReader>(std::move(pipe));
  StartDetached([shared, stream] {
    Pump(std::move(*shared), [stream](const std::string& chunk) {
      std::cerr << "[Xray " << stream << "] " << chunk << std::flush;
    });
  });
}

void StartTun2SocksOutputPump(os::PipeReader pipe, const char* stream) {
  if (!pipe.Valid()) return;
  auto shared = std::make_shared<os::PipeReader>(std::move(pipe));
  StartDetached([shared, stream] {
    Pump(std::move(*shared), [stream](const std::string& chunk) {
      const std::string text = TrimLineEnds(chunk);
      if (text.empty()) return;
      std::cerr << "[Tun2Socks " << stream << "] " << text << std::endl;
      TunnelLog(std::string("[tun2socks ") + stream + "] " + text);
    });
  });
}

}  // namespace tavrel
