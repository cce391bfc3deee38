#include "plugin/ui_messages.h"

#include "os/window_messages.h"

namespace tavrel {

uint32_t RegisterUiMessage(const std::string& name) {
  return os::RegisterWindowMessageName(name);
}

bool PostUiMessage(HWND window, uint32_t message) {
  return os::PostWindowMessage(reinterpret_cast<os::WindowHandle>(window), message, 0, 0);
}

void PostQuitToMessageLoop() {
  os::PostQuitMessage(0);
}

}  // namespace tavrel
