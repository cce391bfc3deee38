/*
 * Logs one tunnel-log warning naming where a pattern failed and why; any exception while logging
 * is swallowed.
 */
#include "engine/text/pattern_failure.h"

#include "engine/tunnel_log.h"

namespace tavrel {

void LogPatternFailure(const char* where, const std::string& error) noexcept {
  try {
    TunnelLog(std::string("WARNING: ") + where + ": configuration too complex to search (" + error + ")");
  } catch (...) {
  }
}

}  // namespace tavrel
