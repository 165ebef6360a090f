#include "keyboard/command_mode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/keyboard_fixture.h"

namespace vorn {
namespace {

using CommandModeTest = KeyboardTest;

// Emit string and length of a slot.
std::string emit(int slot) { return std::string(emitchr[slot], static_cast<size_t>(EMITLEN[slot])); }

TEST_F(CommandModeTest, LinesSetEmitStringsAndSavePrintLengths) {
  struct Case {
    std::string line;
    bool current;
    std::string emit0, emit1;  // of the current slot 0 and of slot 1
    int echlen0, echlen1;
    std::string printed;
  };
  // A length outside 100..4096 becomes 4096, yet the message shows the number as typed: P50 prints
  // 50 and stores 4096, and A-5 prints -5. `Pmany` has no digits, so it reads as 0 and ends the
  // same way. P2000 with no current process still prints but stores nothing.
  const Case cases[] = {
      {"Sab", true, "ab", "old", 4096, 4096, ""},
      {"s x", true, " x", "old", 4096, 4096, ""},  // nothing is skipped after the letter
      {"S", true, "", "old", 4096, 4096, ""},
      {"Sabcdefgh", true, "abcdef", "old", 4096, 4096, ""},
      {"Sab", false, "old", "old", 4096, 4096, ""},
      {"G", false, "", "", 4096, 4096, ""},
      {"gxy", true, "xy", "xy", 4096, 4096, ""},
      {"P50", true, "old", "old", 4096, 4096, "[Setting save print to (50)\n"},
      {"P2000", true, "old", "old", 2000, 4096, "[Setting save print to (2000)\n"},
      {"p 100", true, "old", "old", 100, 4096, "[Setting save print to (100)\n"},
      {"P4097", true, "old", "old", 4096, 4096, "[Setting save print to (4097)\n"},
      {"P2000", false, "old", "old", 4096, 4096, "[Setting save print to (2000)\n"},
      {"Pmany", true, "old", "old", 4096, 4096, "[Setting save print to (0)\n"},
      {"a300", false, "old", "old", 300, 300, "[Setting save prints to (300)\n"},
      {"A-5", true, "old", "old", 4096, 4096, "[Setting save prints to (-5)\n"},
      {"", true, "old", "old", 4096, 4096, ""},
      {"Xyz", true, "old", "old", 4096, 4096, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // gtest runs SetUp once per test, so it is called again here to start each case afresh.
    SetUp();
    add_process(0, 'A', c.current);
    add_process(1, 'B');
    for (int s = 0; s < 2; ++s) {
      std::strcpy(emitchr[s], "old");
      EMITLEN[s] = 3;
    }
    fake::state.lines = {c.line};
    // The same two keys serve with and without a current process: without one, the command
    // character leaves the dispatcher waiting for a key, and `+` is then that key.
    type(kCmd + "+");
    EXPECT_EQ(screen(), "\r\nCmd>" + c.line);
    EXPECT_EQ(emit(0), c.emit0);
    EXPECT_EQ(emit(1), c.emit1);
    EXPECT_EQ(ECHLEN[0], c.echlen0);
    EXPECT_EQ(ECHLEN[1], c.echlen1);
    EXPECT_EQ(fake::state.out, c.printed);
    EXPECT_EQ(input_state, kNormal);
    // The line's bytes are read inside command mode and never pass through the dispatcher, so none
    // is sent to the process.
    EXPECT_EQ(pty_input(0), "");
  }
}

TEST_F(CommandModeTest, GReachesEverySlot) {
  std::strcpy(emitchr[7], "old");
  EMITLEN[7] = 3;
  fake::state.lines = {"Gq"};
  // No process is current, so `+` is taken as a command key at once.
  type("+");
  for (int s = 0; s < kMaxSlots; ++s) EXPECT_EQ(emit(s), "q") << s;
}

TEST_F(CommandModeTest, TheLineIsCutAtTheBuffer) {
  add_process(0, 'A', true);
  // 201 bytes are typed and 126 kept, the S and 125 z; the other 75 are read and dropped.
  fake::state.lines = {"S" + std::string(200, 'z')};
  type(kCmd + "+");
  EXPECT_EQ(std::strlen(cmdlin), 126u);
  EXPECT_EQ(screen(), "\r\nCmd>S" + std::string(125, 'z'));
  EXPECT_EQ(emit(0), "zzzzzz");
}

// DEL and backspace erase the last character kept, and the line shown is
// what is left.
TEST_F(CommandModeTest, TypedLinesAreEditedAsTyped) {
  struct Case {
    std::string typed;
    std::string line;
  };
  // Erasing at the start of the line does nothing, so three DELs after `Sxy` leave it empty and
  // `Gq` becomes the whole command. The literal before `c` is split because the hex escape would
  // otherwise take in the c.
  const Case cases[] = {
      {"Sab\x7f", "Sa"},
      {"Sab\x08" "c", "Sac"},
      {"\x7f\x08Sx", "Sx"},
      {"S\x7f", ""},
      {"Sxy\x7f\x7f\x7fGq", "Gq"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetUp();
    add_process(0, 'A', true);
    fake::state.lines = {c.typed, "next"};
    type(kCmd + "+");
    EXPECT_EQ(std::string(cmdlin), c.line);
    EXPECT_EQ(screen(), "\r\nCmd>" + c.line);
    // What comes after the Return is left for the keyboard.
    EXPECT_EQ(fake::state.lines, std::vector<std::string>{"next"});
  }
}

// A read that fails in the middle of a line leaves it empty: it was never ended.
TEST_F(CommandModeTest, AReadFailingInTheLineEmptiesIt) {
  add_process(0, 'A', true);
  fake::state.lines = {"Sab"};
  int reads = 0;
  fake::state.before_waited_read = [&] {
    // S and a are already in the buffer when the third read fails. Were they kept, the command
    // would run and set a length of 1.
    if (++reads == 3) fake::fail_next("sys_qiow_readvblk", SS_DEVOFFLINE);
  };
  type(kCmd + "+");
  EXPECT_NE(fake::state.err.find("signal %X00000084"), std::string::npos);
  EXPECT_EQ(screen(), "\r\nCmd>");
  EXPECT_EQ(EMITLEN[0], 0);
  EXPECT_TRUE(keyboard_read_posted());
}

TEST_F(CommandModeTest, AFailedReadIsReportedAndChangesNothing) {
  add_process(0, 'A', true);
  // Only the waited read of the line fails; the `+` arrives through the posted read, which is
  // another call.
  fake::fail_next("sys_qiow_readvblk", SS_DEVOFFLINE);
  type(kCmd + "+");
  EXPECT_NE(fake::state.err.find("signal %X00000084"), std::string::npos);
  EXPECT_EQ(screen(), "\r\nCmd>");
  EXPECT_EQ(input_state, kNormal);
  EXPECT_TRUE(keyboard_read_posted());
}

}  // namespace
}  // namespace vorn
