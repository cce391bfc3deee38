#include "plugin/plugin_threads.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "plugin/log_message.h"
#include "plugin/mirelo_plugin.h"

namespace tavrel {

namespace {

// Never destroyed: a thread may still count down while the process ends.
struct Counter {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
};
Counter& Threads() {
  static auto* counter = new Counter;
  return *counter;
}

}  // namespace

PluginThreadCount::PluginThreadCount() {
  std::lock_guard<std::mutex> lock(Threads().mutex);
  ++Threads().running;
}

PluginThreadCount::~PluginThreadCount() {
  std::lock_guard<std::mutex> lock(Threads().mutex);
  --Threads().running;
  Threads().changed.notify_all();
}

bool StartDetachedPluginThread(std::function<void()> work) {
  try {
    auto count = std::make_unique<PluginThreadCount>();
    std::thread([work = std::move(work), count = std::move(count)]() mutable {
      try {
        work();
      } catch (const std::exception& e) {
        LogMessage(std::string("Worker exception: ") + e.what());
      } catch (...) {
        LogMessage("Worker unknown exception");
      }
      work = nullptr;  // what it holds goes before the thread stops counting
    }).detach();
    return true;
  } catch (const std::exception& e) {
    LogMessage(std::string("Cannot start a worker thread: ") + e.what());
    return false;
  }
}

bool WaitForPluginThreads(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(Threads().mutex);
  return Threads().changed.wait_for(lock, timeout, [] { return Threads().running == 0; });
}

}  // namespace tavrel
