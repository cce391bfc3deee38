// The DLL's own entry points (the Flutter registration) join this file when the channels are built;
// until then the DLL carries the engine and the plugin's helpers.
