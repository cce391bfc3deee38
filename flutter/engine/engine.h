#pragma once

// The engine's side of the plugin channels, for a host that plays the Flutter engine: it hands a
// plugin its registrar, carries channel messages both ways and runs the top-level window procedure
// delegates. Like the real engine it accepts channel messages only on the platform thread (the thread
// that created it); a message from any other thread is logged and dropped.
#include <tavrel_engine_api.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tavrel::flutter_engine {

class Engine {
 public:
  // The reply of a plugin to a message; empty means "not implemented" or no handler.
  using Reply = std::function<void(const uint8_t* data, size_t size)>;
  // A message the plugin sends to the application on a channel (an event, for an event channel).
  using AppHandler = std::function<void(const uint8_t* data, size_t size)>;
  // Where refusals are reported; standard error by default.
  using RefusalLog = std::function<void(const std::string& line)>;

  // The calling thread becomes the platform thread; window is the view's native window, null for none.
  explicit Engine(HWND window, RefusalLog log = nullptr);
  // Shuts down if that has not happened yet.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  FlutterDesktopPluginRegistrarRef registrar() { return &registrar_; }

  // Delivers a message from the application to the plugin's handler for channel; platform thread only.
  void SendToPlugin(const std::string& channel, const std::vector<uint8_t>& message, Reply reply);
  void SetAppHandler(const std::string& channel, AppHandler handler);

  // Runs the delegates in registration order until one handles the message.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  // Destroys the registrar, and with it the plugins, as the engine does when it ends. Replies that
  // are still due are dropped.
  void Shutdown();

  size_t RefusedMessages() const { return refused_.load(); }
  size_t PendingReplies() const { return pending_.size(); }
  bool OnPlatformThread() const { return std::this_thread::get_id() == platform_thread_; }

 private:
  static bool Send(void* engine, const char* channel, const uint8_t* message, size_t message_size,
                   TavrelReplyCallback reply, void* reply_user_data);
  static void SetMessageHandler(void* engine, const char* channel, TavrelMessageCallback callback, void* user_data);
  static bool SendResponse(void* engine, uint64_t response_id, const uint8_t* data, size_t data_size);
  static FlutterDesktopViewRef GetView(void* engine);
  static void RegisterWindowProc(void* engine, TavrelWindowProcCallback callback, void* user_data);
  static void UnregisterWindowProc(void* engine, TavrelWindowProcCallback callback);
  static void SetDestructionHandler(void* engine, TavrelRegistrarDestroyed handler);

  bool Admit(const char* what, const char* channel);

  const std::thread::id platform_thread_;
  RefusalLog log_;
  FlutterDesktopView view_;
  FlutterDesktopPluginRegistrar registrar_;
  std::map<std::string, std::pair<TavrelMessageCallback, void*>> plugin_handlers_;
  std::map<std::string, AppHandler> app_handlers_;
  std::map<uint64_t, Reply> pending_;
  uint64_t next_response_id_ = 1;
  std::vector<std::pair<TavrelWindowProcCallback, void*>> window_procs_;
  TavrelRegistrarDestroyed destruction_handler_ = nullptr;
  bool shut_down_ = false;
  std::atomic<size_t> refused_{0};
};

}  // namespace tavrel::flutter_engine
