#ifndef TAVREL_FLUTTER_WINDOWS_H_
#define TAVREL_FLUTTER_WINDOWS_H_

/* The engine's C surface that plugins see: the registrar and view handles and the window types.
   Off Windows the window types are plain integers and an opaque window pointer, so the same plugin
   source builds against the simulated window messages. */
#include <stdint.h>

#ifdef _WIN32
#include <windows.h>
#else
typedef struct HWND__* HWND;
typedef unsigned int UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
#endif

#include "flutter_plugin_registrar.h"

typedef struct FlutterDesktopView* FlutterDesktopViewRef;

#endif
