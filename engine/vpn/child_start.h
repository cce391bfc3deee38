#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/vpn/child_process.h"

namespace tavrel {

// Written to standard error when a pipe cannot be made; the child then keeps our own stream.
struct PipeMessages {
  const char* stdout_failed;
  const char* stderr_failed;
};

// Starts a child hidden in dir with its output on two pipes whose read ends stay in child.
// Returns 0 or the Windows error.
uint32_t StartChildWithPipes(const std::string& command_line, const std::filesystem::path& dir,
                             const PipeMessages& messages, ChildProcess* child);

}  // namespace tavrel
