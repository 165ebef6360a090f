// The terminal writer: plain pieces of at most 1200 bytes, and UW framing
// with window selection, escapes and the flush before term_buf is full.
#include "io/terminal_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/uw_functions.h"
#include "platform/fake/fake_platform.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"
#include "tests/unit/program_state.h"

namespace vorn {
namespace {

class TerminalWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
  }
};

// `writes` holds one string for each expected device write, so a row checks where the pieces end
// as well as their bytes.
struct Case {
  const char* what;
  uint8_t uw_mode;
  int8_t last_win;   // uwLastWin before the call
  int slot;
  std::string data;
  std::vector<std::string> writes;
  int8_t last_win_after;
};

std::string bytes(int n, char b) { return std::string(static_cast<size_t>(n), b); }

// 300 bytes of 0x81, each sent as 01 28 01 31.
std::string encoded_81(int n) {
  // The high bit costs 01 28, and the 0x01 left under it is itself reserved and costs 01 31: four
  // bytes, the most one input byte can take.
  std::string s;
  for (int i = 0; i < n; ++i) s += "\x01\x28\x01\x31";
  return s;
}

// The long UW rows sit on the flush test, p > 1196, made after each input byte. 300 x 0x81 stands
// at 1196 after 299 bytes, does not flush, and ends at exactly 1200; with two window bytes in
// front it is at 1198 by then, so the last byte goes alone. 1197 plain bytes flush on the last one
// and leave nothing for a second write.
const Case kCases[] = {
    {"plain, 2500 bytes", 0, -1, 0, bytes(2500, 'x'),
     {bytes(1200, 'x'), bytes(1200, 'x'), bytes(100, 'x')}, -1},
    {"plain, exactly 1200", 0, -1, 3, bytes(1200, 'y'), {bytes(1200, 'y')}, -1},
    {"plain, nothing", 0, -1, 0, "", {}, -1},
    {"plain, no slot, control bytes as they are", 0, -1, -1, "\x01\x11\x81", {"\x01\x11\x81"}, -1},
    {"uw, first output, slot 0", 1, -1, 0, "ab", {"\x01\x19" "ab"}, 0},
    {"uw, same slot again", 1, 0, 0, "c", {"c"}, 0},
    {"uw, other slot, no data", 1, 0, 2, "", {"\x01\x1b"}, 2},
    {"uw, slot 6 is window 7", 1, 0, 6, "z", {"\x01\x1f" "z"}, 6},
    {"uw, no slot", 1, 0, -1, "text", {}, 0},
    {"uw, escapes", 1, 0, 0, "\x01\x11\x13\x81\x93\xc1\x7f",
     {"\x01\x31\x01\x32\x01\x33\x01\x28\x01\x31\x01\x28\x01\x33\x01\x28\x41\x7f"}, 0},
    {"uw, 300 x 0x81 on the selected slot", 1, 0, 0, bytes(300, '\x81'), {encoded_81(300)}, 0},
    {"uw, 300 x 0x81 on a new slot", 1, 0, 1, bytes(300, '\x81'),
     {"\x01\x1a" + encoded_81(299), encoded_81(1)}, 1},
    {"uw, 1197 plain bytes", 1, 0, 0, bytes(1197, 'q'), {bytes(1197, 'q')}, 0},
    {"uw, 1198 plain bytes", 1, 0, 0, bytes(1198, 'q'), {bytes(1197, 'q'), "q"}, 0},
};

TEST_F(TerminalWriter, WritesEachCase) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole table, so the previous row's writes are dropped here.
    fake::reset();
    uw = c.uw_mode;
    uwLastWin = c.last_win;
    to_term(c.data.data(), static_cast<int>(c.data.size()), c.slot);
    EXPECT_EQ(fake::state.tty_writes, c.writes);
    EXPECT_EQ(uwLastWin, c.last_win_after);
    for (const std::string& w : fake::state.tty_writes)
      EXPECT_LE(w.size(), static_cast<size_t>(kTermWriteMax));
  }
}

TEST_F(TerminalWriter, AFailedPieceIsSignalledAndTheRestStillWritten) {
  fake::fail_next("sys_qiow_writevblk", SS_DEVOFFLINE);
  std::string data = bytes(2500, 'x');
  to_term(data.data(), 2500, 0);
  EXPECT_EQ(fake::state.tty_writes.size(), 3u);
  // Each piece overwrites ST, so the first one's failure shows only in the signalled text.
  EXPECT_EQ(ST, SS_NORMAL);
  EXPECT_EQ(fake::state.err, "signal %X00000084\n");
}

TEST_F(TerminalWriter, MessagesGoToTheCurrentProcessWindow) {
  term_msg("[hello]");
  EXPECT_EQ(fake::state.tty_writes, std::vector<std::string>{"[hello]"});

  fake::reset();
  uw = 1;
  // Slot -1 returns before anything is staged or uwLastWin changes.
  CUR = -1;
  term_msg("[nobody]");
  EXPECT_TRUE(fake::state.tty_writes.empty());

  // Slot 4 is window 5: 0x18 | 5 = 0x1d.
  CUR = 4;
  term_msg("[x]");
  EXPECT_EQ(fake::state.tty_writes, std::vector<std::string>{"\x01\x1d[x]"});
}

// uw_fun reuses term_buf but leaves uwLastWin alone, so "b" needs no second selection.
TEST_F(TerminalWriter, UwFunctionsLeaveTheSelectedWindowAlone) {
  uw = 1;
  to_term("a", 1, 0);
  uw_fun(0x38, 0, 0);
  uw_fun(0x3B, 0x20, 1);
  to_term("b", 1, 0);
  EXPECT_EQ(fake::state.tty_writes,
            (std::vector<std::string>{"\x01\x19" "a", "\x01\x38", "\x01\x3b\x20", "b"}));
}

}  // namespace
}  // namespace vorn
