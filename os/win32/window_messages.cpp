/*
 * Implements hidden message windows for Win32. One window class, registered once per process,
 * routes each message to a WindowProcedure. The procedure's address is passed as the creation
 * parameter and kept in GWLP_USERDATA. The procedure lives in a State owned by the MessageWindow,
 * so it stays valid until the window is destroyed. Messages the procedure declines, or that throw,
 * go to DefWindowProcW. The rest are thin wrappers for message ids, posting, quitting and the
 * thread's loop.
 */
#include "os/window_messages.h"

#include <windows.h>

#include "os/text_encoding.h"

namespace tavrel::os {
namespace {

constexpr wchar_t kWindowClass[] = L"TavrelMessageWindow";

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The pointer is stored at WM_NCCREATE. Messages that arrive before it find none and get the
  // default handling.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  const auto* procedure = reinterpret_cast<const WindowProcedure*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Checks both that a pointer exists and that the std::function is not empty.
  if (procedure && *procedure) {
    // Nothing may unwind through the system's dispatch.
    try {
      // Any value counts as handled, zero included. An empty optional falls through to
      // DefWindowProcW.
      if (const auto handled = (*procedure)(reinterpret_cast<WindowHandle>(hwnd), message, wparam, lparam)) {
        return *handled;
      }
    } catch (...) {
    }
  }
  return ::DefWindowProcW(hwnd, message, wparam, lparam);
}

bool RegisterWindowClass() {
  // The lambda runs once and is thread-safe. A failed registration is cached too, so later calls
  // return false without retrying.
  static const bool registered = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = WindowProc;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&window_class) != 0;
  }();
  return registered;
}

}  // namespace

struct MessageWindow::State {
  WindowProcedure procedure;
};

uint32_t RegisterWindowMessageName(const std::string& name) {
  return ::RegisterWindowMessageW(Utf8ToWide(name).c_str());
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return ::PostMessageW(reinterpret_cast<HWND>(window), message, wparam, lparam) != FALSE;
}

void PostQuitMessage(int exit_code) { ::PostQuitMessage(exit_code); }

int RunMessageLoop() {
  MSG msg;
  BOOL got;
  // GetMessageW returns 0 for WM_QUIT and -1 on error. -1 is nonzero, so it is checked inside the
  // loop.
  while ((got = ::GetMessageW(&msg, nullptr, 0, 0)) != 0) {
    if (got == -1) return -1;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  // WM_QUIT carries the exit_code given to PostQuitMessage in wParam.
  return static_cast<int>(msg.wParam);
}

MessageWindow::MessageWindow(WindowHandle handle, std::unique_ptr<State> state)
    : handle_(handle), state_(std::move(state)) {}

WindowHandle RootWindow(WindowHandle window) {
  return reinterpret_cast<WindowHandle>(::GetAncestor(reinterpret_cast<HWND>(window), GA_ROOT));
}

std::unique_ptr<MessageWindow> MessageWindow::Create(const std::string& title, WindowProcedure procedure,
                                                     WindowHandle parent) {
  if (!RegisterWindowClass()) return nullptr;
  // State is on the heap, so &state->procedure stays fixed when the unique_ptr moves into the
  // MessageWindow.
  auto state = std::make_unique<State>(State{std::move(procedure)});
  const std::wstring wide_title = Utf8ToWide(title);
  // Never shown: the window exists for its messages.
  const auto create = [&](DWORD style, HWND parent_window) {
    return ::CreateWindowExW(0, kWindowClass, wide_title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, parent_window, nullptr, ::GetModuleHandleW(nullptr), &state->procedure);
  };
  // A child window when a parent is given, otherwise an overlapped top-level window.
  HWND hwnd = parent ? create(WS_CHILD, reinterpret_cast<HWND>(parent)) : create(WS_OVERLAPPEDWINDOW, nullptr);
  // Only the top-level case falls back to a message-only window. A failed child window is not
  // retried.
  if (!hwnd && !parent) hwnd = create(0, HWND_MESSAGE);
  if (!hwnd) return nullptr;
  return std::unique_ptr<MessageWindow>(new MessageWindow(reinterpret_cast<WindowHandle>(hwnd), std::move(state)));
}

// The body runs before the members are destroyed, so State still holds the procedure while
// WM_DESTROY and WM_NCDESTROY are dispatched.
MessageWindow::~MessageWindow() { ::DestroyWindow(reinterpret_cast<HWND>(handle_)); }

}  // namespace tavrel::os
