#include "os/debug_output.h"

namespace tavrel::os {

// Linux has no debugger output channel; the text goes nowhere.
void DebugOutput(const std::string&) {}

}  // namespace tavrel::os
