#include "control/exit.h"

#include <gtest/gtest.h>

#include <string>

#include "io/log_files.h"
#include "io/terminal_writer.h"
#include "platform/terminal.h"
#include "record/record.h"
#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;
using ExitTest = SlotTest;

TEST_F(ExitTest, EndedProcessGivesItsSlotBackInOrder) {
  int slot = start('A');
  start_logging(slot);
  CUR = slot;
  KILL_PROC = slot;
  size_t from = fake::state.calls.size();
  comp_srv(slot);
  // What the process left unread goes into its log before the deletion.
  EXPECT_EQ(calls_since(from),
            "ptd_cancel 100\n"
            "ptd_read_left 100\n"
            "ptd_delete 100\n"
            "lib_free_vm_page\n"
            "rtl_close 10\n");
  EXPECT_EQ(name[slot], 0);
  EXPECT_EQ(PROCNO[0], -1);
  EXPECT_EQ(CUR, -1);
  EXPECT_EQ(KILL_PROC, -1);
  EXPECT_TRUE(fake::state.out.empty());
  EXPECT_TRUE(fake::state.tty_output.empty());
  EXPECT_EQ(next_slot(), slot);
}

TEST_F(ExitTest, TopLevelHangUpEndsItsProcess) {
  int slot = start('T', kTopLevel);
  fake::FakePty& pty = fake::state.ptys[PY_CHN[slot]];
  pty.hangup(pty.hangup_prm);
  EXPECT_EQ(name[slot], 0);
  EXPECT_TRUE(pty.deleted);
}

TEST_F(ExitTest, EveryFailureIsReportedAndTheNextStepStillRuns) {
  struct Case {
    const char* call;
    Status status;
    const char* message;
  };
  const Case cases[] = {
      {"ptd_cancel", SS_NOPRIV, "[PTD$CANCEL failed - no privilege]\n"},
      {"ptd_cancel", SS_DEVOFFLINE, "[PTD$CANCEL failed - device offline]\n"},
      {"ptd_cancel", SS_IVCHAN, "[PTD$CANCEL failed - invalid i/o channel]\n"},
      {"ptd_cancel", 0x1234, "[PTD$CANCEL failed-unexpected error. Code %X00001234]\n"},
      {"ptd_delete", 0x1234, "[PTD$DELETE failed in comp_srv - status %X00001234]\n"},
      {"lib_free_vm_page", 0x1234, "[LIB$FREE_VM_PAGE failed - status %X00001234]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    fake::reset();
    int slot = start('A');
    fake::fail_next(c.call, c.status);
    comp_srv(slot);
    EXPECT_EQ(fake::state.out, c.message);
    EXPECT_TRUE(called("ptd_delete"));
    EXPECT_TRUE(called("lib_free_vm_page"));
    EXPECT_EQ(name[slot], 0);
    EXPECT_TRUE(fake::state.err.empty());  // reported, not signalled
  }
}

TEST_F(ExitTest, FreeSlotIsOnlyClearedAgain) {
  CUR = 3;
  KILL_PROC = 3;
  LOGFD[3] = 12;
  comp_srv(3);
  EXPECT_TRUE(fake::state.calls.empty());
  EXPECT_EQ(CUR, -1);
  EXPECT_EQ(KILL_PROC, -1);
}

TEST_F(ExitTest, LastProcessEndingEndsTheProgramOnlyWithQuitOnIdle) {
  declare_exit_handler();
  int a = start('A');
  int b = start('B');
  SYNCHR_QUIT = 1;
  comp_srv(a);
  EXPECT_TRUE(fake::state.out.empty());
  try {
    comp_srv(b);
    FAIL() << "the program went on";
  } catch (const fake::Exited& e) {
    EXPECT_EQ(e.status, SS_NORMAL);
  }
  EXPECT_EQ(fake::state.out, "\nEnd VORN\n");
  EXPECT_EQ(QUIT_IN_PROGRESS, 1);
}

TEST_F(ExitTest, OutputLeftUnreadIsLoggedButNotShown) {
  int slot = start('A');
  start_logging(slot);
  fake::state.ptys[100].left = std::string(1200, 'x') + "end";
  comp_srv(slot);
  EXPECT_EQ(fake::state.files[10], std::string(1200, 'x') + "end");
  EXPECT_TRUE(fake::state.tty_output.empty());
}

TEST_F(ExitTest, WithoutQuitOnIdleTheProgramWaitsWithNoProcess) {
  declare_exit_handler();
  comp_srv(start('C'));
  EXPECT_EQ(count_processes(), 0);
  EXPECT_TRUE(fake::state.out.empty());
}

TEST_F(ExitTest, QuitDeletesEveryPseudoTerminalAndGivesTheTerminalBack) {
  TT_CHN = 1;
  TT_SAV_CHR = TermChars{};
  TT_SAV_CHR.width = 132;
  ovorn_id = 'B';
  RECORDING = 1;
  RECORD_FD = 33;
  int a = start('A');
  start('B');
  start_logging(a);
  size_t from = fake::state.calls.size();
  quit();
  EXPECT_EQ(calls_since(from),
            "lib_set_logical VORN$ID B\n"
            "ptd_cancel 100\n"
            "ptd_read_left 100\n"
            "ptd_delete 100\n"
            "rtl_close 10\n"
            "ptd_cancel 101\n"
            "ptd_delete 101\n"
            "sys_cancel 1\n"
            "rtl_close 33\n"
            "sys_qiow_setmode\n");  // last: the keys that signal do from then on
  EXPECT_EQ(fake::state.last_set.width, 132);
  EXPECT_EQ(QUIT_IN_PROGRESS, 1);
  EXPECT_EQ(fake::state.out, "\nEnd VORN\n");
  EXPECT_EQ(count_processes(), 2);  // the table itself stays
}

TEST_F(ExitTest, QuitReportsItsFailuresAndGoesOn) {
  start('A');
  fake::fail_next("ptd_cancel", SS_DEVOFFLINE);
  fake::fail_next("ptd_delete", 0x1234);
  fake::fail_next("sys_qiow_setmode", SS_IVCHAN);
  fake::fail_next("lib_set_logical", 0x1234);
  ovorn_id = 'C';
  quit();
  EXPECT_EQ(fake::state.out,
            "[PTD$CANCEL failed - device offline]\n"
            "[PTD$DELETE pseudo-terminal deletion failed]\n[Status code %X00001234]\n"
            "\nEnd VORN\n"
            "[SYS$QIO /setmode/ failed]\n");
}

}  // namespace
}  // namespace vorn
