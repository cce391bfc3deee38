#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/session_order.h"

namespace tavrel {
namespace {

// Calls finish out of order (a stop does not wait for a start before it); a later call goes only
// when every earlier one is done, whatever order they finish in.
TEST(SessionCallOrder, ACallGoesWhenEveryEarlierOneIsDone) {
  SessionCallOrder order;
  auto first = order.Take();
  auto second = order.Take();
  auto third = order.Take();
  first->WaitForEarlier();  // nothing before it
  std::mutex mutex;
  std::vector<std::string> seen;
  auto note = [&](const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(what);
  };
  std::thread waiter([&] {
    third->WaitForEarlier();
    note("third goes");
  });
  second.reset();
  note("second done");
  std::this_thread::yield();
  note("first done");
  first.reset();
  waiter.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"second done", "first done", "third goes"}));
  third.reset();
  auto fourth = order.Take();
  fourth->WaitForEarlier();  // every earlier ticket is gone
}

}  // namespace
}  // namespace tavrel
