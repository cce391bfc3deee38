#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "engine/threads/counted_threads.h"

namespace tavrel {
namespace {

// Sets a flag when the last share of what a thread's work held is gone.
struct Witness {
  explicit Witness(std::atomic<bool>* gone) : gone_(gone) {}
  ~Witness() { *gone_ = true; }
  std::atomic<bool>* gone_;
};

// The wait ends only after the work and what it held are gone, so a process that waits and then
// exits never destroys objects a thread still uses.
TEST(CountedThreads, WaitEndsAfterTheWorkAndWhatItHeldAreGone) {
  static auto* threads = new CountedThreads;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> gone{false};
  auto witness = std::make_shared<Witness>(&gone);
  ASSERT_TRUE(threads->StartDetached([witness, released] { released.wait(); }));
  witness.reset();
  EXPECT_FALSE(threads->WaitForAll(std::chrono::milliseconds(0)));
  {
    CountedThreads::Hold own(*threads);  // a thread the caller runs itself counts too
    release.set_value();
    EXPECT_FALSE(threads->WaitForAll(std::chrono::milliseconds(0)));
  }
  ASSERT_TRUE(threads->WaitForAll(std::chrono::seconds(30)));
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace tavrel
