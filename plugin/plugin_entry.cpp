// The DLL's own entry points (the Flutter registration) join this file when the channels are built;
// until then the DLL carries the engine and the plugin's helpers.
//
// No DllMain work: the engine's process-wide objects are never destroyed by a static destructor, and
// the plugin releases them through TearDownBeforeUnload (plugin/teardown.h) before the DLL unloads.
// When the process ends, the system reclaims them without our help.
