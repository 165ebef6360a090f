/*
 * Checks the command keys by typing bytes as a user would and comparing what comes out: the screen
 * text, the input a process receives, and the state left for the next byte. A typed string runs
 * through the dispatcher into the handlers, which print messages and set input_state, CUTPAS or
 * KILL_PROC. The platform calls are fakes that record kills, can be told to fail, and turn a
 * program exit into an exception. Screen output accumulates, so a test that looks at a later step
 * clears it first.
 */
#include "keyboard/command_keys.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/unit/keyboard_fixture.h"

namespace vorn {
namespace {

using CommandKeysTest = KeyboardTest;

// The cut starts at a line feed, not after it. With three line feeds and a count of 1, two are
// skipped, so the text starts at the second one (index 5) and keeps it in front of "z".
TEST_F(CommandKeysTest, CutTextIsTheLastLinesAskedFor) {
  struct Case {
    std::string saved;
    int count;
    std::string text;
  };
  const std::string three = "x\r\ny\r\nz\r\n$ ";
  const Case cases[] = {
      {three, 1, "\nz\r\n$ "},
      {three, 2, "\ny\r\nz\r\n$ "},
      {three, 3, three},  // as many lines as line feeds: everything
      {three, 9, three},
      {"no line feed", 1, "no line feed"},
      {"", 2, ""},
      {three, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved + " / " + std::to_string(c.count));
    // The framework runs SetUp once per test, so the loop calls it again to keep one case's slots
    // and counts out of the next.
    SetUp();
    add_process(0, 'A', true);
    save_output(0, c.saved);
    CUTPAS[0] = c.count;
    std::string cut = build_cut_text(0);
    EXPECT_EQ(cut, c.text);
    if (c.count > 0) {
      EXPECT_EQ(cut.size(), c.text.size());
    }
    // The count is used up even when there was no saved output to cut.
    EXPECT_EQ(CUTPAS[0], 0);
    EXPECT_EQ(BUFLEN[0], static_cast<int32_t>(c.saved.size()));  // the saved output stays
  }
}

TEST_F(CommandKeysTest, TheCutTextIsTypedIntoTheProcessSwitchedTo) {
  add_process(0, 'A', true);
  add_process(1, 'B');
  save_output(0, "x\r\ny\r\nz\r\n$ ");
  // The literal is split because "\x071" would be read as one longer hex escape. The Return ends
  // the count and is dropped.
  type(kCmd + "\x07" "1\r");
  EXPECT_EQ(CUTPAS[0], 1);
  type(kCmd + "b");
  EXPECT_EQ(CUR, 1);
  EXPECT_EQ(pty_input(1), "\nz\r\n$ ");
  EXPECT_EQ(CUTPAS[0], 0);
}

// Digits build the count in CUTPAS itself, and only 1 to 9 keep the entry open. Nothing clears it
// when C-g is typed again, so 3 and then 4 give 3 * 10 + 4 = 34.
TEST_F(CommandKeysTest, LineCountDigits) {
  struct Case {
    std::string keys;  // after C-g
    int count;
    int8_t state;
  };
  const Case cases[] = {
      {"25\r", 25, kNormal},
      {"10", 1, kNormal},  // the 0 ends the entry and is dropped
      {"7", 7, kLineCount},
      {"3\r" + kCmd + "\x07" "4x", 34, kNormal},  // a second C-g appends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    add_process(0, 'A', true);
    type(kCmd + "\x07" + c.keys);
    EXPECT_EQ(CUTPAS[0], c.count);
    EXPECT_EQ(input_state, c.state);
    EXPECT_EQ(pty_input(0), "");
  }
}

// Nine nines still fit; the tenth would overflow, so the count becomes INT32_MAX and further
// digits leave it there.
TEST_F(CommandKeysTest, ALongRunOfDigitsStopsAtTheLargestCount) {
  add_process(0, 'A', true);
  type(kCmd + "\x07" + std::string(40, '9'));
  EXPECT_EQ(CUTPAS[0], INT32_MAX);
  EXPECT_EQ(input_state, kLineCount);
}

TEST_F(CommandKeysTest, KillAnswers) {
  struct Case {
    char answer;
    bool ended_first;  // the process ends between the question and the answer
    // What sys_delprc returns; it matters only when the answer is yes and the process still
    // exists.
    Status delprc;
    std::string written;
    bool killed;
  };
  const Case cases[] = {
      {'y', false, SS_NORMAL, message("[Killed process B]"), true},
      {'Y', false, SS_NORMAL, message("[Killed process B]"), true},
      {'y', false, SS_NOPRIV, message("[Couldn't kill process B]"), false},
      {'y', true, SS_NORMAL, message("[Process already killed]"), false},
      {'n', false, SS_NORMAL, " No\r\n", false},
      {'\x1c', false, SS_NORMAL, " No\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.answer));
    SetUp();
    add_process(1, 'B', true);
    type(kCmd + "\x0b");
    EXPECT_EQ(screen(), bos + std::string("[Do you really want to kill process B (y or n)?]") +
                            ceol + "\x07");
    EXPECT_EQ(KILL_PROC, 1);
    fake::state.tty_output.clear();
    // With KILL_PROC at -1 the answer must report the process as gone before it uses the slot as
    // an index.
    if (c.ended_first) {
      free_slot(1);
      CUR = -1;
      KILL_PROC = -1;
    }
    if (c.delprc != SS_NORMAL) fake::fail_next("sys_delprc", c.delprc);
    type(std::string(1, c.answer));
    EXPECT_EQ(screen(), c.written);
    EXPECT_EQ(fake::state.killed.size(), c.killed ? 1u : 0u);
    if (c.killed) {
      EXPECT_EQ(fake::state.killed[0], PID[1]);
    }
    EXPECT_EQ(KILL_PROC, -1);
    EXPECT_EQ(input_state, kNormal);
    EXPECT_EQ(pty_input(1), "");
  }
}

// The refusal comes at the key itself, so no question is asked and no answer is awaited.
TEST_F(CommandKeysTest, ATopLevelProcessIsNeverKilled) {
  add_process(0, 'T', true, kTopLevel);
  type(kCmd + "\x0b");
  EXPECT_EQ(screen(), message("[Can't kill top-level process T]") + "\x07");
  EXPECT_EQ(input_state, kNormal);
  EXPECT_TRUE(fake::state.killed.empty());
}

TEST_F(CommandKeysTest, QuitWithNoProcessEndsAtOnce) {
  try {
    type("\x1a");  // with no process current, C-z alone is the command
    FAIL() << "the program went on";
  } catch (const fake::Exited& e) {
    EXPECT_EQ(e.status, SS_NORMAL);
  }
  EXPECT_EQ(screen(), "");
}

TEST_F(CommandKeysTest, QuitAsksAfterTheProcessList) {
  add_process(0, 'A', true);
  type(kCmd + "\x1a");
  EXPECT_EQ(screen(), message("[Processes: Ab*] ") + "[Do you really want to quit (y or n)?]" +
                          ceol + "\x07");
  fake::state.tty_output.clear();
  type("q");
  EXPECT_EQ(screen(), " No\r\n");
  EXPECT_EQ(pty_input(0), "");
  EXPECT_EQ(input_state, kNormal);

  type(kCmd + "\x1a");
  fake::state.tty_output.clear();
  try {
    type("Y");
    FAIL() << "the program went on";
  } catch (const fake::Exited& e) {
    EXPECT_EQ(e.status, SS_NORMAL);
  }
  EXPECT_EQ(screen(), " Yes\r");
}

TEST_F(CommandKeysTest, QuitWhenIdle) {
  add_process(0, 'A', true);
  type(kCmd + "\x18");
  EXPECT_EQ(SYNCHR_QUIT, 1);
  EXPECT_EQ(screen(), message("[Vorn: will exit when processes terminate]"));
}

TEST_F(CommandKeysTest, UpperCaseClearsTheScreenFirst) {
  add_process(0, 'A', true);
  add_process(1, 'B');
  type(kCmd + "B");
  EXPECT_EQ(screen(), clr + std::string("[Switch to process Bb, sh]") + ceoln);
  fake::state.tty_output.clear();
  type(kCmd + "a");
  EXPECT_EQ(screen(), message("[Switch to process Ab, sh]"));
}

TEST_F(CommandKeysTest, CreateKeysPassTheirKindOn) {
  add_process(0, 'A', true);
  // C-t typed while a letter is awaited replaces the pending kind, and c is then taken as the
  // letter.
  type(kCmd + "\x0e\x14" "c");  // C-n, then C-t: top level wins
  EXPECT_EQ(screen().find(bos + std::string("[Starting top-level process C...")), 0u);
  EXPECT_EQ(input_state, kNormal);

  fake::state.tty_output.clear();
  type(kCmd + "\x0e\x7f");
  EXPECT_EQ(screen(), "");
  EXPECT_EQ(input_state, kNormal);
  type(kCmd + "\x0e" "!");
  EXPECT_EQ(screen(), "\x07");
}

TEST_F(CommandKeysTest, SwitchCreateMakesAMissingProcessWithTheDefaultKind) {
  add_process(0, 'A', true);
  switch_create = 1;
  defproc = kSubprocess;
  // No process D exists, so switch_create makes the plain letter pass defproc on as the kind to
  // create.
  type(kCmd + "d");
  EXPECT_EQ(screen().find(bos + std::string("[Starting subprocess D...")), 0u);
}

}  // namespace
}  // namespace vorn
