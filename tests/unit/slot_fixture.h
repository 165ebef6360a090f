// A test fixture for the parts that start, switch and end processes against
// the recording platform: a fresh table and settings before each test, every
// slot given back after it (so no buffer block outlives its test).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/exit.h"
#include "control/start.h"
#include "io/keystroke_delivery.h"
#include "platform/fake/fake_platform.h"
#include "platform/status.h"
#include "platform/timers.h"
#include "processes/process_table.h"
#include "settings/settings.h"
#include "tests/unit/program_state.h"

namespace vorn::testing {

class SlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
  }

  void TearDown() override {
    SYNCHR_QUIT = 0;
    mac_command = 1;  // no UW notices while cleaning up
    for (int s = 0; s < kMaxSlots; ++s)
      if (name[s] != 0) comp_srv(s);
  }

 public:
  // Starts process `letter` of kind `type` in the lowest free slot, not
  // current; returns the slot.
  int start(char letter, char type = kSubprocess) {
    int slot = uw ? letter - first_name : next_slot();
    EXPECT_EQ(fire_up(slot, letter, type) & 1, 1u) << "start of " << letter;
    return slot;
  }

  // The calls recorded since `from`, each on its own line.
  static std::string calls_since(size_t from) {
    std::string text;
    for (size_t i = from; i < fake::state.calls.size(); ++i) text += fake::state.calls[i] + "\n";
    return text;
  }

  // Whether the recorded calls contain one starting with `prefix`.
  static bool called(const std::string& prefix) {
    for (const std::string& c : fake::state.calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }

 protected:
  // Makes `quit` the exit handler that rtl_exit runs.
  void declare_exit_handler() {
    exit_block_ = ExitHandlerBlock{nullptr, quit, 0, &ST};
    sys_dclexh(&exit_block_);
  }

 private:
  ExitHandlerBlock exit_block_{};
};

}  // namespace vorn::testing
