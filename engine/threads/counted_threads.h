#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace tavrel {

// Detached threads that the end of the process must be able to wait for: each is counted from
// before it starts until it, and everything its work held, is gone. Keep an instance for the life
// of the process (never destroyed): a thread may still count down while the process exits.
class CountedThreads {
 public:
  // Counts a thread the caller runs itself while the hold lives.
  class Hold {
   public:
    explicit Hold(CountedThreads& threads);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    CountedThreads& threads_;
  };

  // Runs work on a detached, counted thread. False when no thread could be started; work must not
  // throw.
  bool StartDetached(std::function<void()> work);
  // Up to limit for every counted thread to end; whether they all did.
  bool WaitForAll(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
};

}  // namespace tavrel
