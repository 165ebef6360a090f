// broadcast_handler against the recording platform: each message as it
// arrives in the mailbox, what reaches the current process or the screen,
// OPER around the re-send, and the next read.
#include "broadcast/broadcast.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/terminal_writer.h"
#include "platform/broadcast.h"
#include "platform/fake/fake_platform.h"
#include "platform/privileges.h"
#include "processes/process_table.h"
#include "settings/settings.h"
#include "tests/unit/program_state.h"

namespace vorn {
namespace {

// A mailbox message: the header, `claimed` as its length field, then `text`;
// `size` bytes of it arrive (-1: all of it).
std::string message(int claimed, const std::string& text, int size = -1) {
  std::string m(kBroadcastTextAt, '\0');
  // The length is stored low byte first, as text_length reads it: 300 becomes 0x2C, then 0x01.
  m[kBroadcastLengthAt] = static_cast<char>(claimed & 0xFF);
  m[kBroadcastLengthAt + 1] = static_cast<char>(claimed >> 8);
  m[0] = 'x';  // type and origin are not looked at
  m += text;
  // Cutting after the length is written lets a test claim more text than arrives.
  return size < 0 ? m : m.substr(0, static_cast<size_t>(size));
}

std::string whole(const std::string& text) { return message(static_cast<int>(text.size()), text); }

// The calls as the fake platform records them. The device is the one make_current sets, and the 2
// in the next read is the mailbox channel from SetUp.
const char* const kResend = "sys_brkthru /dev/pts/0 1 32 47";
const char* const kNextRead = "sys_qio_readvblk 2";

struct Case {
  const char* what;
  std::string arrived;   // the bytes the read completed with
  bool current;          // process A (slot 0, /dev/pts/0) is current
  Status read_status;
  std::vector<std::string> calls;  // every call the handler makes, in order
  std::vector<std::string> sent;   // texts given to sys_brkthru
  std::string screen;              // bytes written to the terminal
};

class BroadcastHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    // Must be set before post_mailbox_read, which otherwise posts the read without a completion
    // routine, and no message would reach the handler.
    BRKTHRU = 1;
    PRIVS = PRV_M_OPER;
    // The mailbox read is outstanding, as start-up leaves it.
    TT_CHN = 1;
    TT_MB_CHN = 2;
    post_mailbox_read();
    // Drops the record of the read posted just above, so a case lists only what the handler itself
    // calls.
    fake::state.calls.clear();
  }
  static void make_current() {
    claim_slot(0, 'A');
    std::strcpy(finaltp[0], "/dev/pts/0");
    // The handler chooses by CUR alone: 0 sends to finaltp[0], a negative value writes to the
    // screen. Cases with none current rely on the reset leaving it negative.
    CUR = 0;
  }
  static void check(const Case& c) {
    SCOPED_TRACE(c.what);
    // Completes the outstanding read, which runs the handler; the expectations below look at what
    // it left behind.
    fake::deliver_mailbox(c.arrived, static_cast<uint16_t>(c.read_status));
    EXPECT_EQ(fake::state.calls, c.calls);
    EXPECT_EQ(fake::state.broadcasts, c.sent);
    EXPECT_EQ(fake::state.tty_output, c.screen);
    EXPECT_EQ(fake::state.mbx_read.ast, broadcast_handler) << "the next read is posted";
    EXPECT_EQ(fake::state.mbx_read.buffer, tt_mb);
    // The full size of tt_mb, so a short message does not shrink the read that follows it.
    EXPECT_EQ(fake::state.mbx_read.length, 256);
  }
};

TEST_F(BroadcastHandler, EachMessageAsItArrives) {
  const std::string longest(kBroadcastTextMax, 'L');
  // Longer than the mailbox buffer: of its 256 bytes the header takes 22, so 234 bytes of text are
  // left although the length field claims 300.
  const std::string beyond = longest + "more bytes than a message holds";
  const std::string reported = "lib_signal signal %X00000084\n";
  // The number after sys_qiow_writevblk is the bytes written: 2 for the line break, 5 for "hello",
  // 1 for the final return. The empty message has no middle write. With 21 or 22 bytes arrived
  // there is nothing behind the header, so the text is empty whatever length is claimed.
  const Case cases[] = {
      {"to the current process", whole("hello"), true, SS_NORMAL, {kResend, kNextRead},
       {"hello"}, ""},
      {"with none current, on a line of its own", whole("hello"), false, SS_NORMAL,
       {"sys_qiow_writevblk 2", "sys_qiow_writevblk 5", "sys_qiow_writevblk 1", kNextRead}, {},
       "\r\nhello\r"},
      {"the longest text", whole(longest), true, SS_NORMAL, {kResend, kNextRead}, {longest}, ""},
      {"more than a message holds: only what arrived", message(300, beyond), true, SS_NORMAL,
       {kResend, kNextRead}, {longest}, ""},
      {"a length beyond the bytes that came", message(10, "hello"), true, SS_NORMAL,
       {kResend, kNextRead}, {"hello"}, ""},
      {"a length short of the bytes that came", message(3, "hello"), true, SS_NORMAL,
       {kResend, kNextRead}, {"hel"}, ""},
      {"a header cut short: no text", message(5, "hello", 21), true, SS_NORMAL,
       {kResend, kNextRead}, {""}, ""},
      {"a header and nothing else", message(5, "", 22), true, SS_NORMAL, {kResend, kNextRead},
       {""}, ""},
      {"an empty message", "", false, SS_NORMAL,
       {"sys_qiow_writevblk 2", "sys_qiow_writevblk 1", kNextRead}, {},
       "\r\n\r"},
      {"a failed read is reported and its buffer used", message(2, "hi"), true, SS_DEVOFFLINE,
       {reported, kResend, kNextRead}, {"hi"}, ""},
  };
  for (const Case& c : cases) {
    // The fixture is set up once per test, not per case, so calls, texts sent and the current
    // process of the case before must be cleared here.
    SetUp();
    if (c.current) make_current();
    check(c);
  }
}

TEST_F(BroadcastHandler, InUwModeWithNoneCurrentTheTextGoesToWindowTwo) {
  uw = 1;
  // One write of 7 bytes: two bytes selecting the window and the five of "hello", without the line
  // breaks used outside UW mode.
  check({"uw", whole("hello"), false, SS_NORMAL,
         {"sys_qiow_writevblk 7", kNextRead}, {}, "\x01\x1ahello"});
  // Put back so that the mode does not reach later tests.
  uw = 0;
}

TEST_F(BroadcastHandler, OperIsOnOnlyAroundTheResendWhenNotHeldByDefault) {
  // With NO_OPER at 0, as in the cases above, switch_oper returns at once, which is why no
  // sys_setprv appears there.
  NO_OPER = 1;
  make_current();
  check({"no oper", whole("hello"), true, SS_NORMAL,
         {"sys_setprv 1 40000", kResend, "sys_setprv 0 40000", kNextRead}, {"hello"}, ""});
}

TEST_F(BroadcastHandler, EveryFailureIsReportedAndTheNextStepStillDone) {
  NO_OPER = 1;
  make_current();
  // The two sys_setprv failures are used up in order: the first meets switching OPER on, the
  // second switching it off.
  fake::fail_next("sys_setprv", SS_NOPRIV);
  fake::fail_next("sys_brkthru", SS_DATAOVERUN);
  fake::fail_next("sys_setprv", SS_NOPRIV);
  fake::fail_next("sys_qio_readvblk", SS_IVCHAN);
  fake::deliver_mailbox(whole("hello"));
  // Each failed call is followed by its report and then by the next step. So OPER is given back
  // even after a failed send, and the next read is still attempted.
  const std::vector<std::string> calls = {
      "sys_setprv 1 40000", "lib_signal signal %X00000024\n",
      kResend,              "lib_signal signal %X00000838\n",
      "sys_setprv 0 40000", "lib_signal signal %X00000024\n",
      kNextRead,            "lib_signal signal %X0000013C\n",
  };
  EXPECT_EQ(fake::state.calls, calls);
}

}  // namespace
}  // namespace vorn
