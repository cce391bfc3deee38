#pragma once

#include <cstdint>

namespace tavrel::ipc {

enum class Command : uint8_t { kPing = 1, kStart = 2, kStop = 3, kStatus = 4 };

struct StatusPayload {
  bool running = false;
  bool tunnel = false;
  uint64_t up = 0;
  uint64_t down = 0;
};

}  // namespace tavrel::ipc
