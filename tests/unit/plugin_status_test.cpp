#include <gtest/gtest.h>

#include "plugin/connected_time.h"
#include "plugin/status_event.h"

namespace tavrel {
namespace {

using flutter::EncodableList;
using flutter::EncodableValue;

constexpr int64_t kSec = 1000000000;

TEST(StatusEvent, SixTextsInOrderWithSignedNumbers) {
  EXPECT_EQ(StatusEvent(12, -300, 50, 400, 900, "CONNECTED"),
            (EncodableList{EncodableValue("12"), EncodableValue("-300"), EncodableValue("50"), EncodableValue("400"),
                           EncodableValue("900"), EncodableValue("CONNECTED")}));
  EXPECT_EQ(ZeroStatusEvent("DISCONNECTED"),
            (EncodableList{EncodableValue("0"), EncodableValue("0"), EncodableValue("0"), EncodableValue("0"),
                           EncodableValue("0"), EncodableValue("DISCONNECTED")}));
}

TEST(StatusEvent, LogTextJoinsTheTextsAndMarksOtherValues) {
  EXPECT_EQ(DescribeStatusEvent(StatusEvent(12, 300, 50, 400, 900, "CONNECTED")), "[12, 300, 50, 400, 900, CONNECTED]");
  EXPECT_EQ(DescribeStatusEvent({EncodableValue("a"), EncodableValue(int32_t{1}), EncodableValue()}), "[a, ?, ?]");
  EXPECT_EQ(DescribeStatusEvent({}), "[]");
}

// One tick after another: whether the tunnel is ready at that moment, and the duration it shows.
TEST(ConnectedTime, CountsOnlyWhileReadyAndKeepsWhatWasCounted) {
  struct Tick {
    int64_t at_sec;
    bool ready;
    int64_t shown;
  };
  const std::vector<Tick> ticks = {
      {100, false, 0},  // connecting for 7 s
      {107, true, 0},   // ready: the seconds spent connecting are not counted
      {110, true, 3},
      {112, false, 5},  // dropped: the counted seconds stay
      {120, false, 5},
      {121, true, 5},  // ready again: counting resumes
      {125, true, 9},
  };
  ConnectedTime time;
  for (const auto& t : ticks) {
    SetConnectedTimeActive(&time, t.ready, t.at_sec * kSec);
    EXPECT_EQ(ConnectedDurationSec(time, t.at_sec * kSec), t.shown) << t.at_sec;
  }
}

TEST(ConnectedTime, WholeSecondsTruncatedAndNeverNegative) {
  ConnectedTime time;
  SetConnectedTimeActive(&time, true, 10 * kSec);
  EXPECT_EQ(ConnectedDurationSec(time, 10 * kSec + kSec - 1), 0);
  EXPECT_EQ(ConnectedDurationSec(time, 9 * kSec), 0);
  SetConnectedTimeActive(&time, true, 50 * kSec);  // an interval already running is left alone
  EXPECT_EQ(ConnectedDurationSec(time, 12 * kSec + kSec / 2), 2);
  SetConnectedTimeActive(&time, false, 12 * kSec + kSec / 2);
  EXPECT_EQ(time.total_sec, 2);
  EXPECT_EQ(time.since_ns, 0);
  // A restart folds the running interval in; the next ready tick continues from the total.
  SetConnectedTimeActive(&time, true, 30 * kSec);
  EXPECT_EQ(ConnectedDurationSec(time, 31 * kSec), 3);
}

}  // namespace
}  // namespace tavrel
