/*
 * Emulates Windows window messaging inside one process: each thread lazily gets its own message
 * queue, and each window is recorded in a process-wide desktop map together with its parent, a
 * weak link to the queue of the thread that created it, and its procedure. PostWindowMessage finds
 * the window's queue under the desktop lock and appends to that queue. RunMessageLoop on the
 * owning thread takes messages in order and calls the procedure it looks up again for each one.
 * Registered message names share the desktop lock. A window stays in the map from Create until the
 * MessageWindow is destroyed.
 */
#include "os/window_messages.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace tavrel::os {
namespace {

constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kLastRegisteredMessage = 0xFFFF;

struct Posted {
  WindowHandle window;
  uint32_t message;
  uintptr_t wparam;
  intptr_t lparam;
};

// One thread's message queue.
struct ThreadQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Posted> posted;
  bool quit = false;
  int exit_code = 0;
};

std::shared_ptr<ThreadQueue> CurrentQueue() {
  // The queue is created on the calling thread's first use and lives until that thread ends;
  // windows keep only a weak_ptr to it, so posting to a window whose thread has ended fails
  // instead of growing a queue nobody reads.
  thread_local const auto queue = std::make_shared<ThreadQueue>();
  return queue;
}

struct Window {
  WindowHandle parent;
  std::weak_ptr<ThreadQueue> queue;
  std::shared_ptr<const WindowProcedure> procedure;
};

// The process's windows and registered names.
struct Desktop {
  std::mutex mutex;
  std::map<std::string, uint32_t> names;
  std::map<WindowHandle, Window> windows;
  // Handles advance by 0x10, so the first window is 0x10010, the next 0x10020. Zero is never given
  // out, and it means "no parent".
  WindowHandle next_window = 0x10010;
};

Desktop& TheDesktop() {
  static Desktop desktop;
  return desktop;
}

// A copy of the shared_ptr is returned so the procedure can run after the desktop lock is released
// and stays alive if its window is destroyed during the call.
std::shared_ptr<const WindowProcedure> ProcedureOf(WindowHandle window) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  const auto found = desktop.windows.find(window);
  return found == desktop.windows.end() ? nullptr : found->second.procedure;
}

}  // namespace

struct MessageWindow::State {};

uint32_t RegisterWindowMessageName(const std::string& name) {
  if (name.empty()) return 0;
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  const auto found = desktop.names.find(name);
  if (found != desktop.names.end()) return found->second;
  // Names are never removed, so the map size equals the number of ids handed out: the first name
  // gets 0xC000 and the second 0xC001. After 0x4000 names the next id passes 0xFFFF and 0 is
  // returned.
  const uint32_t id = kFirstRegisteredMessage + static_cast<uint32_t>(desktop.names.size());
  if (id > kLastRegisteredMessage) return 0;
  desktop.names.emplace(name, id);
  return id;
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  std::shared_ptr<ThreadQueue> queue;
  {
    Desktop& desktop = TheDesktop();
    std::lock_guard lock(desktop.mutex);
    const auto found = desktop.windows.find(window);
    if (found == desktop.windows.end()) return false;
    queue = found->second.queue.lock();
  }
  // The window still exists, but the thread that created it has ended.
  if (!queue) return false;
  {
    // The desktop lock is released before the queue lock is taken, so the two locks are never held
    // together here.
    std::lock_guard lock(queue->mutex);
    queue->posted.push_back({window, message, wparam, lparam});
  }
  queue->changed.notify_all();
  return true;
}

void PostQuitMessage(int exit_code) {
  const auto queue = CurrentQueue();
  // No notify is needed: the queue belongs to the calling thread, and that thread is the only one
  // that waits on it, which it cannot be doing while it runs this.
  std::lock_guard lock(queue->mutex);
  queue->quit = true;
  queue->exit_code = exit_code;
}

int RunMessageLoop() {
  const auto queue = CurrentQueue();
  for (;;) {
    Posted next;
    {
      std::unique_lock lock(queue->mutex);
      queue->changed.wait(lock, [&] { return !queue->posted.empty() || queue->quit; });
      // Quit ends the loop only once the queue is empty, so messages posted before PostQuitMessage
      // are still delivered. The flag is cleared so a later RunMessageLoop on this thread waits
      // again.
      if (queue->posted.empty()) {
        queue->quit = false;
        return queue->exit_code;
      }
      next = queue->posted.front();
      queue->posted.pop_front();
    }
    // A message for a window destroyed since it was posted goes nowhere.
    // A procedure that throws is treated as Windows treats it: the loop goes on.
    if (const auto procedure = ProcedureOf(next.window); procedure && *procedure) {
      try {
        (*procedure)(next.window, next.message, next.wparam, next.lparam);
      } catch (...) {
      }
    }
  }
}

MessageWindow::MessageWindow(WindowHandle handle, std::unique_ptr<State> state)
    : handle_(handle), state_(std::move(state)) {}

// Follows parent links up to a window without a parent. The result is 0 when the window, or any
// window on the way up, is no longer in the map.
WindowHandle RootWindow(WindowHandle window) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  for (auto found = desktop.windows.find(window); found != desktop.windows.end();
       found = desktop.windows.find(window)) {
    if (!found->second.parent) return window;
    window = found->second.parent;
  }
  return 0;
}

std::unique_ptr<MessageWindow> MessageWindow::Create(const std::string& /*title*/, WindowProcedure procedure,
                                                     WindowHandle parent) {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  // A nonzero parent must already exist. Without a parent, the window is a root.
  if (parent && !desktop.windows.contains(parent)) return nullptr;
  const WindowHandle handle = desktop.next_window;
  desktop.next_window += 0x10;
  desktop.windows.emplace(
      handle, Window{parent, CurrentQueue(), std::make_shared<const WindowProcedure>(std::move(procedure))});
  return std::unique_ptr<MessageWindow>(new MessageWindow(handle, std::make_unique<State>()));
}

MessageWindow::~MessageWindow() {
  Desktop& desktop = TheDesktop();
  std::lock_guard lock(desktop.mutex);
  // Children keep the erased handle as their parent, so RootWindow returns 0 for them afterwards.
  desktop.windows.erase(handle_);
}

}  // namespace tavrel::os
