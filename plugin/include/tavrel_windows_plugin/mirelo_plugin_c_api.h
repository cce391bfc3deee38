#ifndef TAVREL_WINDOWS_PLUGIN_MIRELO_PLUGIN_C_API_H_
#define TAVREL_WINDOWS_PLUGIN_MIRELO_PLUGIN_C_API_H_

// The plugin's registration entry point, which the application's generated registrant calls.
#include <flutter_plugin_registrar.h>

#if defined(_WIN32)
#ifdef FLUTTER_PLUGIN_IMPL
#define FLUTTER_PLUGIN_EXPORT __declspec(dllexport)
#else
#define FLUTTER_PLUGIN_EXPORT __declspec(dllimport)
#endif
#else
#define FLUTTER_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
extern "C" {
#endif

FLUTTER_PLUGIN_EXPORT void MireloPluginRegisterWithRegistrar(FlutterDesktopPluginRegistrarRef registrar);

#if defined(__cplusplus)
}  // extern "C"

namespace flutter {
class PluginRegistrar;
}

// The same for a registrar the caller already holds; it must be the Windows registrar.
FLUTTER_PLUGIN_EXPORT void MireloPluginRegisterWithRegistrar(flutter::PluginRegistrar* registrar);
#endif

#endif  // TAVREL_WINDOWS_PLUGIN_MIRELO_PLUGIN_C_API_H_
