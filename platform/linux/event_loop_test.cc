// The event loop's queue of completion routines.
#include "platform/linux/event_loop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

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

}  // namespace
}  // namespace vorn::linux_platform
