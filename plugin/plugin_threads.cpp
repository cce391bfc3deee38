/*
 * Keeps one process-wide count of plugin threads so that a host can wait for them.
 * StartDetachedPluginThread runs work on a counted detached thread and logs any exception it
 * throws. PluginThreadCount counts a thread the caller already runs, for as long as the object
 * lives. WaitForPluginThreads waits on that same counter.
 */
#include "plugin/plugin_threads.h"

#include <exception>
#include <string>

#include "engine/threads/counted_threads.h"
#include "plugin/log_message.h"
#include "plugin/mirelo_plugin.h"

namespace tavrel {

namespace {

// Never destroyed: a thread may still count down while the process ends.
CountedThreads& Threads() {
  // Function-local static initialization is thread-safe, so callers on different threads all share
  // one counter.
  static auto* threads = new CountedThreads;
  return *threads;
}

}  // namespace

// The Hold keeps the current thread counted until this object is destroyed.
PluginThreadCount::PluginThreadCount() : hold_(std::make_unique<CountedThreads::Hold>(Threads())) {}

PluginThreadCount::~PluginThreadCount() = default;

bool StartDetachedPluginThread(std::function<void()> work) {
  const bool started = Threads().StartDetached([work = std::move(work)]() mutable {
    try {
      work();
    } catch (const std::exception& e) {
      LogMessage(std::string("Worker exception: ") + e.what());
    } catch (...) {
      LogMessage("Worker unknown exception");
    }
  });
  // On false, the work has not run, and the caller decides what to do without a thread.
  if (!started) LogMessage("Cannot start a worker thread");
  return started;
}

bool WaitForPluginThreads(std::chrono::milliseconds timeout) {
  return Threads().WaitForAll(timeout);
}

}  // namespace tavrel
