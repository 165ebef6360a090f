#include "io/terminal_handover.h"

#include <gtest/gtest.h>

#include <string>

#include "control/switch.h"
#include "io/terminal_state.h"
#include "io/terminal_writer.h"
#include "platform/fake/fake_platform.h"
#include "processes/process_table.h"
#include "settings/settings.h"
#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;

class HandoverTest : public SlotTest {
 protected:
  // What the slot's program prints, read and shown as the output reader does.
  static void prints(int slot, const std::string& text) {
    follow_output(slot, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
    if (slot == CUR) to_term(text.data(), static_cast<int>(text.size()), slot);
  }
  static std::string written() {
    std::string w = fake::state.tty_output;
    fake::state.tty_output.clear();
    return w;
  }
  static std::string to(char letter) {
    return std::string(bos) + "[Switch to process " + letter + "b, sh]" + ceoln;
  }
  int a_ = -1, b_ = -1;
  void two_processes() {
    a_ = start('A');
    b_ = start('B');
    CUR = a_;
    match_state(a_);
  }
};

struct SwitchCase {
  const char* b_prints;
  const char* to_b;  // written before the message, then after it
  const char* after_to_b;
  const char* to_a;  // the same going back to A, a shell at the defaults
  const char* after_to_a;
};

// Switching between a process that set its state and one that set nothing:
// the modes before the message, the rendition after it, nothing more.
TEST_F(HandoverTest, ASwitchWritesTheDifferenceAroundItsMessage) {
  const SwitchCase cases[] = {
      {"", "", "", "", ""},
      {"\x1b[?1000;1006h\x1b[?25l", "\x1b[?25l\x1b[?1000;1006h", "", "\x1b[?1000;1006l\x1b[?25h", ""},
      {"\x1b[?2004h", "\x1b[?2004h", "", "\x1b[?2004l", ""},
      {"\x1b[?1h\x1b=", "\x1b[?1h\x1b=", "", "\x1b[?1l\x1b>", ""},
      {"\x1b[1;31m", "", "\x1b[0;1;31m", "\x1b[m", ""},
      {"\x1b(0", "", "\x1b(0", "\x1b(B", ""},
      {"\x1b[4h", "\x1b[4h", "\x1b[4h", "\x1b[4l", ""},  // the message's own ESC [ 4 l
      // Leaving the alternate screen brings back the rendition saved on entering it.
      {"\x1b[?1049h\x1b[31m", "\x1b[?1049h", "\x1b[0;31m", "\x1b[?1049l", ""},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.b_prints)));
    TearDown();
    SetUp();
    two_processes();
    prints(b_, c.b_prints);
    written();
    mov_to('B', 0, "", kSwitchOnly);
    EXPECT_EQ(written(), c.to_b + to('B') + c.after_to_b);
    mov_to('A', 0, "", kSwitchOnly);
    EXPECT_EQ(written(), c.to_a + to('A') + c.after_to_a);
  }
}

// A message is readable whatever the current process left in force, and
// what it left comes back after it.
TEST_F(HandoverTest, AMessageIsWrittenInPlainRenditionAndTheProcessGetsItsOwnBack) {
  two_processes();
  prints(a_, "\x1b[31m\x1b(0\x1b)0\x0e");
  written();
  term_msg("[note]");
  EXPECT_EQ(written(), "\x1b[m\x1b(B\x0f[note]\x1b[0;31m\x1b(0\x0e");
  begin_message();
  term_msg("[one ");
  term_msg("message]");
  end_message();
  EXPECT_EQ(written(), "\x1b[m\x1b(B\x0f[one message]\x1b[0;31m\x1b(0\x0e");
}

// The current process ended: the next message leaves the terminal at the
// defaults, the user's title shown.
TEST_F(HandoverTest, WhatAnEndedProcessSetGoesAfterTheNextMessage) {
  two_processes();
  prints(a_, "\x1b[?1000h\x1b[?25l\x1b[7m\x1b]2;top\x07");
  comp_srv(a_);
  written();
  term_msg("[ended]");
  EXPECT_EQ(written(), "\x1b[m[ended]\x1b[?1000l\x1b[?25h\x1b[23;0t\x1b[22;0t");
  term_msg("[more]");
  EXPECT_EQ(written(), "[more]");
}

// The user's title is pushed once, before the first title a process sets
// reaches the terminal; a process with no title of its own shows the user's
// again; the give-back pops it once.
TEST_F(HandoverTest, TheUsersTitleIsSavedOnceAndRestoredOnce) {
  two_processes();
  prints(a_, "no title here\x1b[1m\x1b[m");
  EXPECT_EQ(written(), "no title here\x1b[1m\x1b[m");
  prints(b_, "\x1b]2;htop\x07");
  EXPECT_EQ(written(), "\x1b[22;0t");
  mov_to('B', 0, "", kSwitchOnly);
  EXPECT_EQ(written(), "\x1b]2;htop\x07" + to('B'));
  prints(b_, "\x1b]0;again\x07");
  EXPECT_EQ(written(), "\x1b]0;again\x07");
  mov_to('A', 0, "", kSwitchOnly);
  EXPECT_EQ(written(), "\x1b[23;0t\x1b[22;0t" + to('A'));
  mov_to('B', 0, "", kSwitchOnly);
  written();
  give_back_terminal_state();
  EXPECT_EQ(written(), "\x1b[23;0t");
  give_back_terminal_state();
  EXPECT_EQ(written(), "") << "given back twice";
}

// A title split over reads still has the user's pushed before it; a read
// that ends in an ESC of something else pushes nothing.
TEST_F(HandoverTest, ATitleSplitOverReadsIsPrecededByThePush) {
  two_processes();
  prints(a_, "text\x1b]2");
  prints(a_, ";vi\x07");
  EXPECT_EQ(written(), "\x1b[22;0ttext\x1b]2;vi\x07");
  TearDown();
  SetUp();
  two_processes();
  prints(a_, "text\x1b");
  prints(a_, "[1mbold\x1b");
  EXPECT_EQ(written(), "text\x1b[1mbold\x1b");
  prints(a_, "]0;vi\x07");
  EXPECT_EQ(written(), "[22;0t\x1b]0;vi\x07");
  // What the terminal got: the save, then the title.
  TermState t;
  StreamParser p;
  const std::string all = "text\x1b[1mbold\x1b[22;0t\x1b]0;vi\x07";
  follow_state(t, p, reinterpret_cast<const unsigned char*>(all.data()), static_cast<int>(all.size()));
  EXPECT_EQ(std::string(t.title, t.title_len), "vi");
}

struct GiveBackCase {
  const char* written;
  bool detached;
  const char* given_back;
};

// The terminal goes back at the defaults: what differs is undone once,
// before it goes; nothing with no terminal attached.
TEST_F(HandoverTest, TheTerminalIsGivenBackAtTheDefaultsOnce) {
  const GiveBackCase cases[] = {
      {"plain text", false, ""},
      {"\x1b[?1049h", false, "\x1b[?1049l"},
      {"\x1b[?47h", false, "\x1b[?1049l"},
      {"\x1b[?1049h\x1b[?1049l", false, ""},
      {"\x1b[?1049h\x1b" "c", false, ""},
      {"\x1b[?1049h", true, ""},
      {"\x1b[?25l\x1b[?1002;1006;2004h\x1b=\x1b[1;7m\x1b(0\x1b[4 q", false,
       "\x1b[?1002;1006;2004l\x1b[?25h\x1b>\x1b[0 q\x1b[m\x1b(B"},
      // Leaving the alternate screen brings back the rendition of before it.
      {"\x1b[?1049h\x1b[?25l\x1b[1;7m\x1b(0", false, "\x1b[?1049l\x1b[?25h"},
      {"\x1b]2;t\x07", false, "\x1b[23;0t"},
  };
  for (const GiveBackCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.written)));
    TearDown();
    SetUp();
    two_processes();
    prints(a_, c.written);
    DETACHED = c.detached ? 1 : 0;
    written();
    give_back_terminal_state();
    EXPECT_EQ(written(), c.given_back);
    EXPECT_FALSE(terminal_full_screen());
    give_back_terminal_state();
    EXPECT_EQ(written(), "") << "given back twice";
    DETACHED = 0;
  }
}

// Around a job-control stop the platform writes what the routines give: the
// defaults, then the shown process's state, title included.
TEST_F(HandoverTest, AStopGivesTheTerminalBackAndTheContinueTakesItAgain) {
  hand_terminal_state_to_platform();
  ASSERT_NE(fake::state.give_back, nullptr);
  two_processes();
  prints(a_, "\x1b[?2004h\x1b[32m\x1b]2;vi\x07");
  char out[kHandoverBytes];
  int n = fake::state.give_back(out);
  EXPECT_EQ(std::string(out, n), "\x1b[?2004l\x1b[m\x1b[23;0t");
  n = fake::state.take_again(out);
  EXPECT_EQ(std::string(out, n), "\x1b[?2004h\x1b[0;32m\x1b[22;0t\x1b]2;vi\x07");
  n = fake::state.take_again(out);
  EXPECT_EQ(std::string(out, n), "\x1b[?2004h\x1b[0;32m\x1b]2;vi\x07")
      << "continued without a stop: written again, the title not pushed twice";
  give_back_terminal_state();
  EXPECT_EQ(fake::state.take_again(out), 0) << "nothing shown";
}

// UW mode: each window is its own terminal, nothing of this is written.
TEST_F(HandoverTest, UwWritesNothingOfTheState) {
  uw = 1;
  mac_command = 1;
  NPROC = 7;
  first_name = '1';
  last_name = '7';
  CUR = start('1');
  prints(CUR, "\x1b[?2004h\x1b]2;t\x07");
  written();
  give_back_terminal_state();
  match_state(CUR);
  term_msg("x");
  EXPECT_EQ(written().find('\x1b'), std::string::npos);
  uwLastWin = -1;
}

}  // namespace
}  // namespace vorn
