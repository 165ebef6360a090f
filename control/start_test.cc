#include "control/start.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;
using StartTest = SlotTest;

TEST_F(StartTest, SubprocessIsSpawnedOnItsPseudoTerminalWithItsLetter) {
  int slot = start('A');
  EXPECT_EQ(calls_since(0),
            "lib_get_vm_page\n"
            "ptd_create\n"
            "sys_getdvi_devnam 100\n"
            "lib_set_logical VORN$ID A\n"
            "lib_spawn /dev/pts/0 pts/7_A A\n"
            "lib_delete_logical VORN$ID\n"
            "ptd_read 100\n");
  EXPECT_EQ(name[slot], 'A');
  EXPECT_EQ(PROCNO[0], slot);
  EXPECT_EQ(PID[slot], 0x200u);
  EXPECT_STREQ(finaltp[slot], "/dev/pts/0");
  EXPECT_EQ(mode[slot], 'b');
  EXPECT_EQ(fake::state.process_names.count("VORN$ID"), 0u);
  EXPECT_EQ(fake::state.ptys[100].hangup, nullptr);  // its end comes from the spawn
  EXPECT_TRUE(fake::state.out.empty());
}

TEST_F(StartTest, SixDigitPseudoTerminalNumbersReachTheSpawnWhole) {
  fake::state.next_channel = 100100;  // the fake's device /dev/pts/100000
  int slot = start('A');
  EXPECT_STREQ(finaltp[slot], "/dev/pts/100000");
  EXPECT_TRUE(called("lib_spawn /dev/pts/100000 pts/7_A A"));
}

TEST_F(StartTest, PromptIsBeginLetterEndAndCutAtItsLimit) {
  std::strcpy(prompt_begin, "[");
  std::strcpy(prompt_end, "] $ ");
  start('C');
  EXPECT_TRUE(called("lib_spawn /dev/pts/0 pts/7_C [C] $ "));

  std::string begin(29, 'b'), end(29, 'e');
  std::strcpy(prompt_begin, begin.c_str());
  std::strcpy(prompt_end, end.c_str());
  start('D');
  EXPECT_TRUE(called("lib_spawn /dev/pts/1 pts/7_D " + begin + "D" + std::string(19, 'e')));
}

TEST_F(StartTest, ProcessNameIsTheTerminalNameAndTheLetter) {
  struct Case {
    const char* tt;
    char letter;
    const char* process_name;
  };
  const Case cases[] = {
      {"_TNA12:", 'B', "TNA12_B"},
      {"TNA3", 'A', "TNA3_A"},
      {"pts/3", 'C', "pts/3_C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tt);
    TearDown();
    SetUp();
    fake::state.env["TT"] = c.tt;
    start(c.letter);
    EXPECT_TRUE(called(std::string("lib_spawn /dev/pts/0 ") + c.process_name + " "));
  }
}

TEST_F(StartTest, AutoStuffTextGoesInOneByteAtATime) {
  std::strcpy(def_stuff_buf, "SHOW TIME\r");
  DEF_STUFF_LEN = 10;
  start('A');
  std::vector<std::string> bytes = {"S", "H", "O", "W", " ", "T", "I", "M", "E", "\r"};
  EXPECT_EQ(fake::state.ptys[100].writes, bytes);
}

TEST_F(StartTest, TopLevelProcessGetsACarriageReturnAndNoSpawn) {
  std::strcpy(def_stuff_buf, "SHOW TIME\r");
  DEF_STUFF_LEN = 10;
  int slot = start('A', kTopLevel);
  EXPECT_FALSE(called("lib_spawn"));
  EXPECT_FALSE(called("lib_set_logical"));
  EXPECT_EQ(PID[slot], 0u);
  EXPECT_EQ(fake::state.ptys[100].writes, std::vector<std::string>{"\r"});
  EXPECT_EQ(fake::state.ptys[100].hangup, &comp_srv);
  EXPECT_EQ(fake::state.ptys[100].hangup_prm, slot);
}

TEST_F(StartTest, AutoLogOpensTheLogBeforeTheFirstRead) {
  AUTO_LOG = 1;
  int slot = start('B');
  EXPECT_EQ(LOGMOD[slot], 1);
  EXPECT_NE(calls_since(0).find("rtl_creat VORNB.LOG\nptd_read 100\n"), std::string::npos);
}

TEST_F(StartTest, FailedSpawnSaysSoAndGivesTheSlotBack) {
  fake::fail_next("lib_spawn", 0x1234);
  Status result = fire_up(0, 'A', kSubprocess);
  EXPECT_EQ(result, 0x1234u);
  EXPECT_EQ(fake::state.out, "[Low level spawn failed - status %X00001234]");
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(PROCNO[0], -1);
  EXPECT_EQ(calls_since(4),
            "lib_spawn /dev/pts/0 pts/7_A A\n"
            "lib_delete_logical VORN$ID\n"
            "ptd_cancel 100\n"
            "ptd_delete 100\n"
            "lib_free_vm_page\n");
  EXPECT_EQ(fire_up(0, 'A', kSubprocess) & 1, 1u);  // the letter is free again
}

// A start that gets no buffer block or no pseudo-terminal fails cleanly:
// the slot is free, nothing that never existed is cancelled or deleted.
TEST_F(StartTest, StartWithoutBlockOrPseudoTerminalFailsCleanly) {
  struct Case {
    const char* call;
    Status status;
    const char* message;  // on the terminal
    bool block_freed;
  };
  const Case cases[] = {
      {"lib_get_vm_page", LIB_INSVIRMEM, "[Insufficent memory]\x07\n", false},
      {"lib_get_vm_page", 0x1234, "[LIB$GET_VM_PAGE failed - status %X00001234]\x07\n", false},
      {"ptd_create", SS_NOSLOT, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + c.message);
    fake::reset();
    fake::fail_next(c.call, c.status);
    Status result = fire_up(0, 'A', kSubprocess);
    EXPECT_EQ(result, c.status);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(count_processes(), 0);
    EXPECT_EQ(fake::state.tty_output, c.message);
    EXPECT_TRUE(fake::state.out.empty()) << fake::state.out;
    EXPECT_FALSE(called("lib_spawn"));
    EXPECT_FALSE(called("ptd_cancel"));
    EXPECT_FALSE(called("ptd_delete"));
    EXPECT_FALSE(called("ptd_read"));
    EXPECT_EQ(called("lib_free_vm_page"), c.block_freed);
    EXPECT_NE(fake::state.err.find("signal"), std::string::npos);
  }
}

TEST_F(StartTest, FailedStartWithQuitOnIdleEndsTheProgram) {
  declare_exit_handler();
  SYNCHR_QUIT = 1;
  fake::fail_next("lib_spawn", 0x1234);
  try {
    fire_up(0, 'A', kSubprocess);
    FAIL() << "the program went on";
  } catch (const fake::Exited& e) {
    EXPECT_EQ(e.status, SS_NORMAL);
  }
  EXPECT_EQ(fake::state.out, "[Low level spawn failed - status %X00001234]\nEnd VORN\n");
}

}  // namespace
}  // namespace vorn
