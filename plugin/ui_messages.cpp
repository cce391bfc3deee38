#include "plugin/ui_messages.h"

#include "os/window_messages.h"

namespace tavrel {

uint32_t RegisterUiMessage(const std::string& name) {
  return os::RegisterWindowMessageName(name);
}

bool PostUiMessage(HWND window, uint32_t message) {
  // The view is a child window; top-level window procedure delegates see only what reaches the
  // top-level window that holds it.
  const auto root = os::RootWindow(reinterpret_cast<os::WindowHandle>(window));
  return os::PostWindowMessage(root, message, 0, 0);
}

void PostQuitToMessageLoop() {
  os::PostQuitMessage(0);
}

}  // namespace tavrel
