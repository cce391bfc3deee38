#pragma once

#include <string>

namespace tavrel {

// A regular expression gave up on an oversized or pathological configuration: one tunnel-log line;
// the caller goes on as if nothing matched.
void LogPatternFailure(const char* where, const std::string& error) noexcept;

}  // namespace tavrel
