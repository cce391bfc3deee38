#pragma once

#include <flutter/encodable_value.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tavrel::test {

// What the application got back for one method call.
struct MethodReply {
  bool arrived = false;
  std::string kind;  // "success", "error" or "notImplemented"
  flutter::EncodableValue value;
  std::string code;
  std::string message;
};

// Plays the Flutter engine in this process: a platform thread with a message loop and a window, the
// plugin registered through its entry point, calls in, replies and "mirelo/status" events out.
class PluginHarness {
 public:
  PluginHarness();
  ~PluginHarness();  // destroys the plugin, if not done yet, and ends the platform thread

  // Sends a method call on "mirelo" from the platform thread; the reply fills in when it arrives.
  std::shared_ptr<MethodReply> Call(const std::string& method,
                                    std::optional<flutter::EncodableValue> arguments = std::nullopt);
  // Waits (bounded) for the reply.
  bool Wait(const std::shared_ptr<MethodReply>& reply, std::chrono::seconds limit = std::chrono::seconds(60));
  std::shared_ptr<MethodReply> CallAndWait(const std::string& method,
                                           std::optional<flutter::EncodableValue> arguments = std::nullopt);
  // "listen" and "cancel" on the event channel.
  std::shared_ptr<MethodReply> Listen();
  std::shared_ptr<MethodReply> Cancel();

  // The events so far, each as its six texts; the state is the last.
  std::vector<std::vector<std::string>> Events() const;
  std::vector<std::string> States() const;
  // Waits (bounded) until an event satisfies f.
  bool WaitForEvent(const std::function<bool(const std::vector<std::string>&)>& f,
                    std::chrono::seconds limit = std::chrono::seconds(60));

  // Destroys the plugin as the engine does when it ends; returns how long the platform thread took.
  std::chrono::milliseconds DestroyPlugin();
  // Messages the engine refused because they came from another thread than the platform thread.
  size_t RefusedMessages() const;
  // Whether a quit message ended the platform thread's loop.
  bool LoopQuit() const;

  // Runs f on the platform thread and waits for it.
  void OnPlatformThread(const std::function<void()>& f);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel::test
