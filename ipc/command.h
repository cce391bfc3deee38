#pragma once

#include <cstdint>

namespace tavrel::ipc {

enum class Command : uint8_t { kPing = 1, kStart = 2, kStop = 3, kStatus = 4 };

struct StatusPayload {
  bool running = false;
  bool tunnel = false;
  int64_t up = 0;
  int64_t down = 0;
};

inline constexpr char kPipeName[] = R"(\\.\pipe\TavrelTunnel)";
inline constexpr char kServiceName[] = "TavrelTunnel";

// The longest frame either side accepts; exactly this many bytes is still read.
inline constexpr uint32_t kMaxFrameBytes = 0x1000000;

// The word log lines use for a command code: "ping", "start", "stop", "status" or "unknown".
const char* CommandWord(uint32_t code);

}  // namespace tavrel::ipc
