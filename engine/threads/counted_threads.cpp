#include "engine/threads/counted_threads.h"

#include <exception>
#include <memory>
#include <thread>

namespace tavrel {

CountedThreads::Hold::Hold(CountedThreads& threads) : threads_(threads) {
  std::lock_guard lock(threads_.mutex_);
  ++threads_.running_;
}

CountedThreads::Hold::~Hold() {
  std::lock_guard lock(threads_.mutex_);
  --threads_.running_;
  threads_.changed_.notify_all();
}

bool CountedThreads::StartDetached(std::function<void()> work) {
  try {
    auto hold = std::make_unique<Hold>(*this);
    std::thread([work = std::move(work), hold = std::move(hold)]() mutable {
      work();
      work = nullptr;  // what it holds goes before the thread stops counting
    }).detach();
    return true;
  } catch (const std::exception&) {
    return false;  // the hold went with the lambda: nothing to wait for
  }
}

bool CountedThreads::WaitForAll(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return running_ == 0; });
}

}  // namespace tavrel
