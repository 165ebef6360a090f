// The view key against the recording platform: when it only rings the bell,
// and a process's output kept while the pager runs and shown on its end.
#include "keyboard/view_key.h"

#include <gtest/gtest.h>

#include <string>

#include "io/detach.h"
#include "io/output_reader.h"
#include "keyboard/keys.h"
#include "platform/fake/fake_pager.h"
#include "platform/history_file.h"
#include "tests/unit/keyboard_fixture.h"

namespace vorn {
namespace {

using ViewKeyTest = KeyboardTest;

TEST_F(ViewKeyTest, RingsTheBellWhereThereIsNothingToView) {
  struct Case {
    const char* name;
    bool uw;
    bool current;
    uint64_t history;
    std::string said;
  };
  const Case cases[] = {
      {"uw", true, true, kDefaultHistorySize, std::string("\x01\x19") + kBell},  // in its window
      {"no_process_current", false, false, kDefaultHistorySize, kBell},
      {"no_history", false, true, 0,
       std::string(bos) + "[No history is kept (--history=0) of process A]" + ceoln + kBell},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // view_key is called directly below, so no keyboard read has to be posted as SetUp would do.
    reset_program_state();
    uw = c.uw ? 1 : 0;
    HISTORY_SIZE = c.history;
    add_process(0, 'A', c.current);
    // Odd statuses mean success. The history is started in every case, so a refusal comes from the
    // condition under test and not from a failed snapshot.
    ASSERT_EQ(history_start(0, 'A', c.history) & 1, 1u);
    view_key(CUR, ctrl('v'));
    EXPECT_EQ(screen(), c.said);
    EXPECT_FALSE(fake::pager_running());
    // A refused key leaves the current process as it was.
    EXPECT_EQ(CUR, c.current ? 0 : -1);
  }
}

TEST_F(ViewKeyTest, OutputWhileThePagerRunsIsKeptAndShownOnTheSwitchBack) {
  add_process(0, 'A', true);
  ASSERT_EQ(history_start(0, 'A', HISTORY_SIZE) & 1, 1u);
  queue_pty_read(0);
  type(kCmd + std::string(1, static_cast<char>(ctrl('v'))));
  ASSERT_TRUE(fake::pager_running());
  EXPECT_EQ(CUR, -1);

  fake::complete_pty_read(PY_CHN[0], "late");
  term_msg(message("[Said meanwhile]").c_str());
  EXPECT_EQ(screen(), "");

  fake::end_pager();
  EXPECT_EQ(CUR, 0);
  size_t switched = screen().find("[Switch to process Ab");
  size_t late = screen().find("late");
  EXPECT_NE(switched, std::string::npos) << screen();
  EXPECT_GT(late, switched);
  EXPECT_EQ(screen().find("late", late + 1), std::string::npos) << "shown once";
  EXPECT_EQ(screen().substr(late + 4), message("[Said meanwhile]"));
}

// The terminal goes while the pager runs: the pager is ended first, its
// routine does not run, and the process it showed is current again, for the
// next terminal (an attach) to show.
TEST_F(ViewKeyTest, APagerStillRunningIsEndedBeforeTheTerminalGoes) {
  struct Case {
    const char* name;
    void (*go)();
  };
  const Case cases[] = {{"detach", detach_session}, {"quit", quit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_program_state();
    TT_CHN = 1;
    post_term_reads();
    SESSION = 1;
    add_process(0, 'A', true);
    ASSERT_EQ(history_start(0, 'A', HISTORY_SIZE) & 1, 1u);
    type(kCmd + std::string(1, static_cast<char>(ctrl('v'))));
    ASSERT_TRUE(fake::pager_running());
    fake::state.tty_output.clear();
    c.go();
    EXPECT_FALSE(fake::pager_running());
    EXPECT_EQ(LENT, 0);
    EXPECT_EQ(CUR, 0);
    EXPECT_EQ(screen().find("[Switch to process"), std::string::npos) << screen();
  }
}

}  // namespace
}  // namespace vorn
