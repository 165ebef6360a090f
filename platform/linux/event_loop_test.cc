// The event loop's queue of completion routines and its timers.
#include "platform/linux/event_loop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/timers.h"

namespace vorn::linux_platform {
namespace {

int depth = 0;
int deepest = 0;

void nothing(int) {
  ++depth;
  deepest = depth > deepest ? depth : deepest;
  --depth;
}

// Queues far more routines than any set of outstanding requests can.
void flood(int) {
  ++depth;
  for (int i = 0; i < 100000; ++i) queue_ast(nothing, 0);
  --depth;
}

// Routines never run inside one another: a queue that overflows is a fault
// of the program, never a reason to run one early inside its caller.
TEST(EventLoopDeathTest, AFullQueueNeverRunsARoutineInsideAnother) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        queue_ast(flood, 0);
        sys_schdwk(0);
        run_until_woken();
        std::_Exit(deepest > 1 ? 3 : 0);  // 3: a routine ran inside another
      },
      testing::KilledBySignal(SIGABRT), "");
}

std::string fired;
void note(int astprm) { fired += std::to_string(astprm) + " "; }
void other(int astprm) { fired += "other" + std::to_string(astprm) + " "; }

// Each routine and argument is a timer of its own: setting one again moves
// it, cancelling one leaves the others, and they run in the order of their times.
TEST(EventLoop, TimersOfDifferentPurposesStandSideBySide) {
  fired.clear();
  ASSERT_EQ(sys_setimr(30, note, 1), SS_NORMAL);
  ASSERT_EQ(sys_setimr(10, other, 1), SS_NORMAL);
  ASSERT_EQ(sys_setimr(20, note, 2), SS_NORMAL);
  ASSERT_EQ(sys_setimr(5, note, 3), SS_NORMAL);
  ASSERT_EQ(sys_setimr(40, note, 1), SS_NORMAL);  // moved, not doubled
  ASSERT_EQ(sys_cantim(note, 3), SS_NORMAL);
  sys_schdwk(80);
  run_until_woken();
  EXPECT_EQ(fired, "other1 2 1 ");
}

TEST(EventLoop, TimersBeyondTheRoomAreRefused) {
  for (int i = 0; i < kMaxTimers; ++i) ASSERT_EQ(sys_setimr(60000, note, i), SS_NORMAL);
  EXPECT_EQ(sys_setimr(60000, note, kMaxTimers), SS_EXQUOTA);
  EXPECT_EQ(sys_setimr(1, note, 0), SS_NORMAL);  // one already set may still move
  for (int i = 0; i < kMaxTimers; ++i) sys_cantim(note, i);
  EXPECT_EQ(sys_setimr(60000, note, kMaxTimers), SS_NORMAL);
  sys_cantim(note, kMaxTimers);
}

}  // namespace
}  // namespace vorn::linux_platform
