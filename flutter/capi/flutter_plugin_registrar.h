#ifndef TAVREL_FLUTTER_PLUGIN_REGISTRAR_H_
#define TAVREL_FLUTTER_PLUGIN_REGISTRAR_H_

/* The engine's handle for one plugin registrar, as a plugin's registration entry point receives it. */
typedef struct FlutterDesktopPluginRegistrar* FlutterDesktopPluginRegistrarRef;

#endif
