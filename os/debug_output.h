#pragma once

#include <string>

namespace tavrel::os {

// OutputDebugStringA; nothing on Linux, which has no debugger channel.
void DebugOutput(const std::string& text);

}  // namespace tavrel::os
