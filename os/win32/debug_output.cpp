/*
 * Sends text to an attached debugger through OutputDebugStringA.
 */
#include "os/debug_output.h"

#include <windows.h>

namespace tavrel::os {

void DebugOutput(const std::string& text) {
  ::OutputDebugStringA(text.c_str());
}

}  // namespace tavrel::os
