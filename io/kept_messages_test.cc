// Messages written while detached: kept without their framing, framed anew
// when shown, in order, the oldest dropped past the bound.
#include "io/kept_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/terminal_writer.h"
#include "platform/fake/fake_platform.h"
#include "settings/settings.h"
#include "tests/unit/program_state.h"

namespace vorn {
namespace {

class KeptMessages : public ::testing::Test {
 protected:
  void SetUp() override { reset_program_state(); }
};

std::string framed(const std::string& text) { return bos + text + ceoln; }

TEST_F(KeptMessages, EachIsShownFramedInOrderAfterTheAttach) {
  struct Case {
    const char* what;
    std::vector<std::string> written;  // each one write while detached
    std::string shown;
  };
  const std::string long_one(200, 'x');
  const Case cases[] = {
      {"nothing", {}, ""},
      {"framed", {framed("[Can't write log file VORNA.LOG: File too large]")},
       framed("[Can't write log file VORNA.LOG: File too large]")},
      {"a broadcast on a line of its own", {"\r\n", "hello there", "\r"}, framed("hello there")},
      {"two in order", {framed("[first]"), "\r\n", "second", "\r"},
       framed("[first]") + framed("second")},
      {"a bell and a cleared screen", {clr + std::string("[Process X nonexistent]\x07")},
       framed("[Process X nonexistent]")},
      {"framing alone", {bos, ceoln, "\r\n", "\x07"}, ""},
  };
  for (const Case& c : cases) {
    // Runs again for each case, so nothing kept or written by one case reaches the next.
    SetUp();
    SCOPED_TRACE(c.what);
    DETACHED = 1;
    // Each string is a separate write and so a separate candidate message: "\r\n" and "\r" are
    // stripped to nothing and leave no entry, which is why the broadcast comes back as one framed
    // line.
    for (const std::string& w : c.written) to_term(w.data(), static_cast<int>(w.size()), 0);
    EXPECT_EQ(fake::state.tty_output, "") << "nothing reaches a detached terminal";
    // Must come before the showing, which itself writes through the terminal writer and would have
    // its output kept again.
    DETACHED = 0;
    show_kept_messages();
    EXPECT_EQ(fake::state.tty_output, c.shown);
    fake::state.tty_output.clear();
    show_kept_messages();
    EXPECT_EQ(fake::state.tty_output, "") << "each is shown once";
  }
}

TEST_F(KeptMessages, TheNewestFourKilobytesAreKeptAsWholeMessages) {
  DETACHED = 1;
  std::vector<std::string> all;
  for (int i = 0; i < 100; ++i) {
    // Counting from 1000 keeps the number four digits wide: a 14-byte prefix, 85 dots and the
    // bracket make 100.
    std::string m = "[message " + std::to_string(1000 + i) + " ";
    all.push_back(m + std::string(99 - m.size(), '.') + "]");  // 100 bytes each
  }
  for (const std::string& m : all) to_term(m.data(), static_cast<int>(m.size()), 0);
  DETACHED = 0;
  show_kept_messages();
  const std::string& shown = fake::state.tty_output;
  size_t first = shown.find("[message ");
  ASSERT_NE(first, std::string::npos);
  // Skips the 9 bytes of "[message " and reads the number. An entry takes 102 bytes with its
  // length header, so 40 of them (4080) fit in the 4098-byte buffer and the oldest left is 1060,
  // giving 60.
  int oldest = std::stoi(shown.substr(first + 9)) - 1000;
  std::string expected;
  for (int i = oldest; i < 100; ++i) expected += framed(all[i]);
  EXPECT_EQ(shown, expected) << "the newest run, whole and in order";
  int kept = (100 - oldest) * 100;
  EXPECT_LE(kept, kKeptMessageBytes);
  // The lower bound catches dropping more than needed: 40 messages make 4000 bytes, between 3896
  // and 4096.
  EXPECT_GE(kept, kKeptMessageBytes - 200);
}

}  // namespace
}  // namespace vorn
