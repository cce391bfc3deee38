/*
 * Writes a plugin message to standard output, the debugger and then the tunnel log.
 */
#include "plugin/log_message.h"

#include <iostream>

#include "engine/tunnel_log.h"
#include "os/debug_output.h"

namespace tavrel {

void LogMessage(const std::string& message) noexcept {
  try {
    std::cout << "[Mirelo] " << message << std::endl;
    os::DebugOutput("[Mirelo] " + message + "\n");
  } catch (...) {
  }
  // It sits outside the try, so it still runs when the console writes throw.
  TunnelLog("[plugin] " + message);
}

}  // namespace tavrel
