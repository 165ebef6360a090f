#include "io/full_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "io/terminal_writer.h"
#include "platform/fake/fake_platform.h"
#include "tests/unit/program_state.h"

namespace vorn {
namespace {

class FullScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
  static void feed(const std::string& text) {
    follow_screen(0, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  }
};

TEST_F(FullScreenTest, FollowsTheAlternateScreenWhereverTheChunksSplit) {
  struct Case {
    const char* output;
    bool full;
  };
  const Case cases[] = {
      {"\x1b[?1049h", true},
      {"\x1b[?1047h", true},
      {"\x1b[?47h", true},
      {"\x1b[?1049h\x1b[H\x1b[2Jtext\x1b[?1049l", false},
      {"\x1b[?1049h\x1b[?47l", false},
      {"\x1b[?1h\x1b=\x1b[?1049h\x1b[?25l", true},
      {"\x1b[?25;1049h", true},
      {"\x1b[?1049;25h", true},
      {"\x1b[?25h", false},
      {"\x1b[1049h", false},           // not a private mode
      {"\x1b[?10490h", false},
      {"\x1b[?149h", false},
      {"\x1b[?1049$p", false},         // a question about the mode, no change
      {"\x1b[?1049\x18h", false},      // cancelled
      {"\x1b[?104\x1b[?1049h", true},  // an escape starts anew
      {"\x1b[?10\r49h", true},         // a control inside acts on its own
      {"\x1b(B\x1b[?1049h", true},
      {"\x1b[?1049h\x1b" "c", false},  // a full reset
      {"plain text, no escape at all", false},
  };
  for (const Case& c : cases) {
    std::string text = c.output;
    // Whole, then in two chunks split at each place, then byte by byte.
    for (size_t split = 0; split <= text.size() + 1; ++split) {
      SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(text) << " split at " << split);
      start_screen(0);
      if (split <= text.size()) {
        feed(text.substr(0, split));
        feed(text.substr(split));
      } else {
        for (char ch : text) feed(std::string(1, ch));
      }
      EXPECT_EQ(FULL_SCREEN[0] != 0, c.full);
    }
  }
}

TEST_F(FullScreenTest, EachSlotFollowsItsOwnOutputAndANewProcessStartsAnew) {
  feed("\x1b[?104");
  follow_screen(1, reinterpret_cast<const unsigned char*>("\x1b[?1049h"), 8);
  feed("9h");
  EXPECT_EQ(FULL_SCREEN[0], 1);
  EXPECT_EQ(FULL_SCREEN[1], 1);
  follow_screen(1, reinterpret_cast<const unsigned char*>("\x1b[?1"), 4);
  start_screen(1);
  EXPECT_EQ(FULL_SCREEN[1], 0);
  follow_screen(1, reinterpret_cast<const unsigned char*>("049h"), 4);
  EXPECT_EQ(FULL_SCREEN[1], 0) << "a sequence half-read by the old process";
}

// What is written to the user's terminal is followed by the same rules, and
// the terminal is taken off the alternate screen once before it is given
// back; with no terminal attached nothing is written.
TEST_F(FullScreenTest, TheTerminalIsFollowedAndLeftOnceBeforeItGoes) {
  struct Case {
    const char* written;
    bool detached;
    const char* left;  // what the give-back writes
  };
  const Case cases[] = {
      {"plain text", false, ""},
      {"\x1b[?1049h", false, "\x1b[?1049l"},
      {"\x1b[?47h", false, "\x1b[?1049l"},
      {"\x1b[?1049h\x1b[?1049l", false, ""},
      {"\x1b[?1049h\x1b" "c", false, ""},
      {"\x1b[?1049h", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.written)));
    reset_program_state();
    std::string text = c.written;
    for (char ch : text) to_term(&ch, 1, 0);  // split anywhere
    DETACHED = c.detached ? 1 : 0;
    fake::state.tty_output.clear();
    leave_alternate_screen();
    EXPECT_EQ(fake::state.tty_output, c.left);
    EXPECT_EQ(TERM_FULL_SCREEN, 0);
    leave_alternate_screen();
    EXPECT_EQ(fake::state.tty_output, c.left) << "left twice";
  }
}

}  // namespace
}  // namespace vorn
