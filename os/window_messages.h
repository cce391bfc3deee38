#pragma once

// Window messages: registered message ids, posting to a window, a thread's message loop and the
// window that receives its messages. On Linux a process-local simulation with the same rules: a
// window belongs to the thread that made it, posted messages run on that thread's loop in order,
// and a quit message ends the loop once the messages posted before it have run.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tavrel::os {

// An HWND's value; 0 is no window.
using WindowHandle = intptr_t;

// A window's procedure: a value when it handled the message, none for the default handling.
using WindowProcedure =
    std::function<std::optional<intptr_t>(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)>;

// RegisterWindowMessageW: the same name gives the same id (0xC000 to 0xFFFF); 0 on failure.
uint32_t RegisterWindowMessageName(const std::string& name);

// PostMessageW: false when there is no such window or its queue refuses the message.
bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// PostQuitMessage: ends the calling thread's message loop with exit_code.
void PostQuitMessage(int exit_code);

// GetMessageW / DispatchMessageW until the quit message; returns its exit code.
int RunMessageLoop();

// GetAncestor(GA_ROOT): the top-level window that holds window (itself when it is one); 0 for none.
WindowHandle RootWindow(WindowHandle window);

// A hidden window of the calling thread, top-level or the child of parent; destroyed with the object,
// on the same thread. Where no desktop can show windows (a service, Wine without a display) a
// top-level window is a message-only one.
class MessageWindow {
 public:
  // Null when the window cannot be made.
  static std::unique_ptr<MessageWindow> Create(const std::string& title, WindowProcedure procedure,
                                               WindowHandle parent = 0);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  WindowHandle handle() const { return handle_; }

 private:
  struct State;
  MessageWindow(WindowHandle handle, std::unique_ptr<State> state);

  WindowHandle handle_;
  std::unique_ptr<State> state_;
};

}  // namespace tavrel::os
