#pragma once

#include <cstdint>
#include <string>

#include <flutter/plugin_registrar_windows.h>

namespace tavrel {

// The window messages the plugin uses to reach the platform thread.
uint32_t RegisterUiMessage(const std::string& name);
// Posts message to the top-level window that holds window.
bool PostUiMessage(HWND window, uint32_t message);
// PostQuitMessage(0): the calling thread's message loop ends.
void PostQuitToMessageLoop();

}  // namespace tavrel
