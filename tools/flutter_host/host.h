#pragma once

// tavrel-flutter-host plays the Flutter engine for one plugin library: a platform thread with a
// window and its message loop, the plugin registered on it, the application's side of the method
// channel fed from JSON lines, and a line out per reply and per event.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "flutter/engine/engine.h"
#include "os/window_messages.h"
#include "tools/flutter_host/host_lines.h"

namespace tavrel::flutter_host {

struct HostOptions {
  std::filesystem::path plugin;
  std::string entry_point = "MireloPluginRegisterWithRegistrar";
  std::string method_channel = "mirelo";
  std::string event_channel = "mirelo/status";
  double final_wait_seconds = 30;  // for the replies still due when the input ends
};

class Host {
 public:
  Host(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs on the calling thread, which becomes the platform thread. Returns the exit code: 0, 1 when
  // replies were still due at the end, 2 when the plugin could not be loaded or registered.
  int Run(const HostOptions& options, std::istream& in);

  // False when the plugin ended the message loop while the input was still being read; the reading
  // thread then cannot be joined and the process must end without unwinding.
  bool InputThreadJoined() const { return input_thread_joined_; }

 private:
  std::optional<intptr_t> WindowProc(os::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
  bool LoadPlugin();
  void Listen();
  void ReadInput(std::istream& in);
  void ReadLines(std::istream& in);
  void DispatchQueuedCalls();
  void Call(const InputLine& call);
  void Finish();
  void WriteOut(const std::string& line);
  void WriteErr(const std::string& line);

  std::ostream& out_;
  std::ostream& err_;
  std::mutex output_mutex_;
  HostOptions options_;
  uint32_t input_message_ = 0;
  uint32_t finish_message_ = 0;
  std::unique_ptr<os::MessageWindow> window_;  // the top-level window
  std::unique_ptr<os::MessageWindow> view_;
  os::WindowHandle window_handle_ = 0;  // set before the input thread starts, then only read
  std::unique_ptr<flutter_engine::Engine> engine_;
  std::thread input_thread_;
  bool input_thread_joined_ = true;

  // Calls read but not yet answered, from the reading thread to the platform thread and back.
  std::mutex calls_mutex_;
  std::condition_variable calls_changed_;
  std::deque<InputLine> queued_calls_;
  size_t outstanding_calls_ = 0;
  std::atomic<bool> replies_left_due_{false};
  std::atomic<bool> input_ended_{false};
};

}  // namespace tavrel::flutter_host
