#ifndef TAVREL_ENGINE_API_H_
#define TAVREL_ENGINE_API_H_

/* What the registrar handle points to: the engine's operations as a table of C functions. The host
   fills it; the wrapper compiled into a plugin library calls through it, so neither side needs the
   other's symbols. Every function is called with the table's engine pointer; none may throw. */
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "flutter_windows.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A message from the application on a channel; answer it once with send_response and response_id. */
typedef void (*TavrelMessageCallback)(void* user_data, const uint8_t* message, size_t message_size,
                                      uint64_t response_id);
/* The application's answer to a message the plugin sent; called once, on the platform thread. */
typedef void (*TavrelReplyCallback)(void* user_data, const uint8_t* reply, size_t reply_size);
/* A top-level window procedure delegate: true when it handled the message and set *result. */
typedef bool (*TavrelWindowProcCallback)(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, void* user_data,
                                         LRESULT* result);
typedef void (*TavrelRegistrarDestroyed)(FlutterDesktopPluginRegistrarRef registrar);

struct FlutterDesktopView {
  HWND hwnd;
};

struct FlutterDesktopPluginRegistrar {
  void* engine;
  /* Refused (false, and reply never called) unless on the platform thread. */
  bool (*send)(void* engine, const char* channel, const uint8_t* message, size_t message_size,
               TavrelReplyCallback reply, void* reply_user_data);
  /* Null callback removes the channel's handler. */
  void (*set_message_handler)(void* engine, const char* channel, TavrelMessageCallback callback, void* user_data);
  /* Refused (false) unless on the platform thread; an empty response means "not implemented". */
  bool (*send_response)(void* engine, uint64_t response_id, const uint8_t* data, size_t data_size);
  /* Null when the engine runs without a view. */
  FlutterDesktopViewRef (*get_view)(void* engine);
  void (*register_window_proc)(void* engine, TavrelWindowProcCallback callback, void* user_data);
  void (*unregister_window_proc)(void* engine, TavrelWindowProcCallback callback);
  void (*set_destruction_handler)(void* engine, TavrelRegistrarDestroyed handler);
};

#ifdef __cplusplus
}
#endif

#endif
