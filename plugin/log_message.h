#pragma once

#include <string>

namespace tavrel {

// A plugin message: "[Mirelo] " + message on standard output and the debugger output, then
// "[plugin] " + message in the tunnel log.
void LogMessage(const std::string& message) noexcept;

}  // namespace tavrel
