#include "plugin/log_message.h"

// The registration entry points join this file when the Flutter channels are built; until then the
// DLL carries the engine and the plugin log.
namespace tavrel {
void PluginLoaded() { LogMessage("plugin loaded"); }
}  // namespace tavrel
