#pragma once

#include <cstdint>
#include <string>

namespace tavrel::os {

// "cmd.exe /C " + command, hidden, with its output on a pipe: everything the command writes to its
// output, read in pieces of 256 bytes, until it ends. False when the command cannot be started.
bool ReadCommandOutput(const std::string& command, std::string* output);

}  // namespace tavrel::os
