#pragma once

namespace tavrel::plugin {

// Releases what the engine holds for the life of the process (the WinTUN adapter and wintun.dll).
// The plugin calls it when it is destroyed, before Flutter unloads the DLL: the same work at
// DLL_PROCESS_DETACH would run under the loader lock. Never throws.
void TearDownBeforeUnload() noexcept;

}  // namespace tavrel::plugin
