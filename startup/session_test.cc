/*
 * Calls the detach, attach and hang-up routines directly, as if a completion had just been
 * delivered, and reads the effects from the fake platform's recorded calls and the program's
 * globals. The fixture leaves an attached session with one current process; a test that attaches a
 * new terminal sets session_waiting itself. DETACHED links the two halves: detach_session sets it,
 * and attach_srv clears it only after session_take succeeds.
 */
#include "startup/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "io/detach.h"
#include "io/terminal_writer.h"
#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;

class SessionTest : public SlotTest {
 protected:
  void SetUp() override {
    SlotTest::SetUp();
    SESSION = 1;
    std::strcpy(session_name, "work");
    TT_SAV_CHR.basic = 0x1234;  // as found: what a detach must give back
    // An attach switches back to name[CUR]; with CUR at -1 it would call diag instead of mov_to.
    CUR = start('A');
  }
};

TEST_F(SessionTest, DetachGivesTheTerminalBackAndSaysHowToComeBack) {
  detach_session();
  EXPECT_EQ(DETACHED, 1);
  EXPECT_EQ(fake::state.last_set.basic, 0x1234u);
  EXPECT_EQ(fake::state.session_detached_with,
            "[Detached from session work; to come back: vorn attach work]");
  // Once detached there is nothing more to give back.
  size_t calls = fake::state.calls.size();
  detach_session();
  // hangup_srv only calls detach_session, so a hang-up arriving after a detach must likewise make
  // no call.
  hangup_srv(0);
  EXPECT_EQ(calls_since(calls), "");
}

TEST_F(SessionTest, DetachOutsideASessionDoesNothing) {
  SESSION = 0;
  size_t calls = fake::state.calls.size();
  detach_session();
  EXPECT_EQ(DETACHED, 0);
  EXPECT_EQ(calls_since(calls), "");
}

TEST_F(SessionTest, AttachTakesTheTerminalAndSwitchesToTheProcessThatWasCurrent) {
  detach_session();
  fake::state.tty_output.clear();
  fake::state.sensed.basic = 0x5678;  // the new terminal's own characteristics
  fake::state.session_waiting = true;
  attach_srv(0);
  EXPECT_EQ(DETACHED, 0);
  EXPECT_TRUE(called("session_take"));
  EXPECT_EQ(TT_SAV_CHR.basic, 0x5678u) << "the new terminal's characteristics are saved";
  EXPECT_NE(fake::state.tty_read.ast, nullptr) << "the keyboard is read again";
  EXPECT_EQ(fake::state.tty_output.rfind(std::string(clr) + "[Switch to process Ab, ", 0), 0u)
      << fake::state.tty_output;
}

TEST_F(SessionTest, AnAttachWithNoTerminalWaitingChangesNothing) {
  detach_session();
  size_t calls = fake::state.calls.size();
  attach_srv(0);
  EXPECT_EQ(DETACHED, 1);
  EXPECT_EQ(calls_since(calls), "");
}

TEST_F(SessionTest, ASecondAttachGivesTheFirstTerminalBackFirst) {
  fake::state.session_waiting = true;
  // DETACHED is still 0 here, which sends attach_srv through release_terminal before session_take.
  attach_srv(0);
  EXPECT_EQ(fake::state.session_detached_with, "[Session work was attached from another terminal]");
  std::string calls = calls_since(0);
  EXPECT_LT(calls.find("session_detach"), calls.find("session_take")) << calls;
  EXPECT_EQ(DETACHED, 0);
}

}  // namespace
}  // namespace vorn
