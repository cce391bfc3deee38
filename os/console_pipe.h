#pragma once

#include <cstdint>
#include <string>

namespace tavrel::os {

// _popen(command, "r"): everything the command writes to its output, read in pieces of 256 bytes,
// then _pclose. False when the command cannot be started.
bool ReadCommandOutput(const std::string& command, std::string* output);

}  // namespace tavrel::os
