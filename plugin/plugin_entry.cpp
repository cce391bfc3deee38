// The DLL's registration entry points.
//
// No DllMain work: the engine's process-wide objects are never destroyed by a static destructor, and
// the plugin releases them through TearDownBeforeUnload (plugin/teardown.h) when the engine drops it.
// When the process ends, the system reclaims them without our help.
#include "tavrel_windows_plugin/mirelo_plugin_c_api.h"

#include <flutter/plugin_registrar_windows.h>

#include <exception>

#include "plugin/log_message.h"
#include "plugin/mirelo_plugin.h"

namespace {

// Nothing may leave the DLL as an exception.
void Register(flutter::PluginRegistrarWindows* registrar) noexcept {
  try {
    tavrel::MireloPlugin::RegisterWithRegistrar(registrar);
  } catch (const std::exception& e) {
    tavrel::LogMessage(std::string("Plugin registration failed: ") + e.what());
  } catch (...) {
    tavrel::LogMessage("Plugin registration failed");
  }
}

}  // namespace

void MireloPluginRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar) {
  Register(flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(registrar));
}

void MireloPluginRegisterWithRegistrar(flutter::PluginRegistrar* registrar) {
  Register(static_cast<flutter::PluginRegistrarWindows*>(registrar));
}
