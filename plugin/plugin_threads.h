#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/threads/counted_threads.h"

namespace tavrel {

// Runs work on a detached thread that is counted while it runs; an exception it throws is logged
// and goes no further. False (logged) when no thread could be started.
bool StartDetachedPluginThread(std::function<void()> work);

// Counts a thread the caller already runs (the polling thread, once it is let go) until it ends.
class PluginThreadCount {
 public:
  PluginThreadCount();
  ~PluginThreadCount();
  PluginThreadCount(const PluginThreadCount&) = delete;
  PluginThreadCount& operator=(const PluginThreadCount&) = delete;

 private:
  std::unique_ptr<CountedThreads::Hold> hold_;
};

}  // namespace tavrel
