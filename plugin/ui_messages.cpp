#include "plugin/ui_messages.h"

namespace tavrel {

// Replaced by the window-message seam once it lands.
uint32_t RegisterUiMessage(const std::string&) { return 0; }
bool PostUiMessage(HWND, uint32_t) { return false; }
void PostQuitToMessageLoop() {}

}  // namespace tavrel
