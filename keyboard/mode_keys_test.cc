#include "keyboard/mode_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "keyboard/keys.h"
#include "tests/unit/keyboard_fixture.h"

namespace vorn {
namespace {

using ModeKeysTest = KeyboardTest;

TEST_F(ModeKeysTest, ModeKeysSetTheProcessOrTheDefault) {
  struct Case {
    unsigned char key;
    char letter;
    const char* word;
  };
  const Case cases[] = {
      {ctrl('b'), 'b', "Buffer"},
      {ctrl('o'), 'o', "Discard"},
      {ctrl('p'), 'p', "Print"},
      {ctrl('w'), 'w', "Stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    // The framework has run this once already; running it again gives each case an empty screen
    // and process table.
    SetUp();
    // Set before add_process, which copies defmode into the new slot's mode and pmode; that is how
    // B comes to hold 'o'.
    defmode = 'o';
    add_process(0, 'A', true);
    add_process(1, 'B');
    // The mode letter is the key code plus 0x60: C-b is 2, and 2 + 0x60 is 0x62, 'b'.
    type(kCmd + std::string(1, static_cast<char>(c.key)));
    EXPECT_EQ(mode[0], c.letter);
    EXPECT_EQ(pmode[0], c.letter);
    EXPECT_EQ(mode[1], 'o');
    EXPECT_EQ(defmode, 'o');
    EXPECT_EQ(screen(), message(std::string("[") + c.word + " output from process A]"));
    EXPECT_EQ(input_state, kNormal);

    // With no process current the key alone sets the mode of later processes.
    fake::state.tty_output.clear();
    CUR = -1;
    type(std::string(1, static_cast<char>(c.key)));
    EXPECT_EQ(defmode, c.letter);
    // Still the letter from the first half: changing the default leaves existing processes alone.
    EXPECT_EQ(mode[0], c.letter);
    EXPECT_EQ(mode[1], 'o');
    EXPECT_EQ(screen(), message(std::string("[") + c.word + " output by default]"));
  }
}

TEST_F(ModeKeysTest, BufferingTogglesFlipAndSayWhich) {
  add_process(0, 'A', true);
  const char* expected[] = {"Actv Buffered", "Actv Unbuffered", "Multshot Buffered",
                            "Multshot Unbuffered"};
  // Tab is C-i and newline is C-j, the codes the two toggles are matched by.
  type(kCmd + "\t");
  EXPECT_EQ(BUFMOD[0], 1);
  type(kCmd + "\t");
  EXPECT_EQ(BUFMOD[0], 0);
  type(kCmd + "\n");
  EXPECT_EQ(BUFMOD2[0], 1);
  type(kCmd + "\n");
  EXPECT_EQ(BUFMOD2[0], 0);
  std::string all;
  for (const char* word : expected) all += message(std::string("[") + word + " output from process A]");
  EXPECT_EQ(screen(), all);
}

TEST_F(ModeKeysTest, LoggingPausesIntoTheSameFileAndClosingMakesANewOne) {
  add_process(0, 'A', true);
  const std::string enabled = message("[Logging enabled output from process A]");
  const std::string disabled = message("[Logging disabled output from process A]");

  type(kCmd + "\x0c");  // C-l: starts, creating the file
  EXPECT_EQ(LOGMOD[0], 1);
  int first = LOGFD[0];
  // Zero in LOGFD means no log file, as the check after C-e relies on.
  EXPECT_GT(first, 0);
  EXPECT_EQ(fake::state.file_names[first], "VORNA.LOG");
  type(kCmd + "\x0c");  // pauses, the file stays open
  EXPECT_EQ(LOGMOD[0], 0);
  EXPECT_EQ(LOGFD[0], first);
  type(kCmd + "\x0c");  // resumes into it
  EXPECT_EQ(LOGMOD[0], 1);
  EXPECT_EQ(LOGFD[0], first);
  EXPECT_EQ(screen(), enabled + disabled + enabled);

  fake::state.tty_output.clear();
  type(kCmd + "\x05");  // C-e: stops and closes
  EXPECT_EQ(LOGMOD[0], 0);
  EXPECT_EQ(LOGFD[0], 0);
  // The fake records a call as its name, a space and its arguments, so closing descriptor 10 would
  // read "rtl_close 10".
  EXPECT_NE(std::find(fake::state.calls.begin(), fake::state.calls.end(),
                      "rtl_close " + std::to_string(first)),
            fake::state.calls.end());
  type(kCmd + "\x05");  // starts again, in a new file
  EXPECT_EQ(LOGMOD[0], 1);
  // A different, higher descriptor shows that a second file was created and the first was not
  // resumed.
  EXPECT_GT(LOGFD[0], first);
  EXPECT_EQ(screen(), disabled + enabled);
}

// toggle_key returns before it looks at which key it was when no process is current, so all four
// keys give the same result.
TEST_F(ModeKeysTest, TogglesWithNoProcessSetTheDefaultToBuffer) {
  for (unsigned char key : {ctrl('i'), ctrl('j'), ctrl('l'), ctrl('e')}) {
    SCOPED_TRACE(int{key});
    SetUp();
    // Starts away from 'b' so that the change can be seen.
    defmode = 'p';
    type(std::string(1, static_cast<char>(key)));
    EXPECT_EQ(defmode, 'b');
    EXPECT_EQ(screen(), message("[Buffer output by default]"));
    // Even the two logging keys create no file here.
    EXPECT_TRUE(fake::state.file_names.empty());
  }
}

}  // namespace
}  // namespace vorn
