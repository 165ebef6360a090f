#include "io/keystroke_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processes/exit.h"
#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;

class KeystrokeTest : public SlotTest {
 protected:
  void SetUp() override {
    SlotTest::SetUp();
    CUR = start('A');
  }
};

TEST_F(KeystrokeTest, TypedKeyIsWrittenWithoutWaiting) {
  to_pty(1, 'x');
  EXPECT_EQ(fake::state.ptys[100].writes, std::vector<std::string>{"x"});
  EXPECT_EQ(fake::state.hiber_count, 0);
}

// The main line sleeps until the key is in; taken at once, the sleep ends at
// once (a sleep nothing could end would throw).
TEST_F(KeystrokeTest, ReplayedKeyWaitsForItsWrite) {
  fake::state.sleeps_need_a_wake = true;
  to_pty(0, 'x');
  EXPECT_EQ(fake::state.ptys[100].writes, std::vector<std::string>{"x"});
  EXPECT_EQ(fake::state.hiber_count, 1);
  EXPECT_EQ(fake::state.wake_count, 1);
}

// Nothing was taken: the byte goes again after XON, and only that second
// write wakes the main line.
TEST_F(KeystrokeTest, OverrunIsWrittenAgainAfterXon) {
  fake::fail_next("ptd_write", SS_DATAOVERUN);
  to_pty(0, 'x');
  EXPECT_EQ(fake::state.ptys[100].input, "");
  EXPECT_EQ(fake::state.hiber_count, 1);
  EXPECT_EQ(fake::state.wake_count, 0);
  fake::deliver_xon();
  EXPECT_EQ(fake::state.ptys[100].writes, std::vector<std::string>{"x"});
  EXPECT_EQ(fake::state.wake_count, 1);
}

// What waits goes in for the process it was meant for, whichever is current
// when that process takes input again.
TEST_F(KeystrokeTest, ResumedWriteGoesToTheProcessItWasFor) {
  int b = start('B');
  fake::fail_next("ptd_write", SS_DATAOVERUN);
  to_pty(0, 'x');
  CUR = b;
  fake::deliver_xon();
  EXPECT_EQ(fake::state.ptys[100].input, "x");
  EXPECT_EQ(fake::state.ptys[101].input, "");
  EXPECT_EQ(fake::state.wake_count, 1);
}

TEST_F(KeystrokeTest, OtherWriteFailureIsReportedAndPlaybackGoesOn) {
  fake::fail_next("ptd_write", SS_DEVOFFLINE);
  to_pty(0, 'x');
  EXPECT_EQ(fake::state.err, "signal %X00000084\n");
  EXPECT_EQ(fake::state.hiber_count, 0);
  to_pty(0, 'y');  // the next one goes as usual
  EXPECT_EQ(fake::state.ptys[100].input, "y");
}

// No notice can come for these: the main line must not wait for one.
TEST_F(KeystrokeTest, WaitThatCannotCompleteEndsAtOnce) {
  fake::fail_next("ptd_write", SS_IVCHAN);
  to_pty(0, 'x');
  EXPECT_EQ(fake::state.hiber_count, 0);
  EXPECT_EQ(fake::state.err, "signal %X0000013C\n");

  fake::fail_next("ptd_write", SS_DATAOVERUN);
  fake::fail_next("sys_qio_setmode_xon", SS_IVCHAN);
  to_pty(0, 'y');
  EXPECT_EQ(fake::state.hiber_count, 0);

  // The write after the notice fails while the main line sleeps: it is woken.
  fake::fail_next("ptd_write", SS_DATAOVERUN);
  fake::state.on_hiber = [] {
    fake::fail_next("ptd_write", SS_IVCHAN);
    fake::deliver_xon();
  };
  to_pty(0, 'z');
  EXPECT_EQ(fake::state.wake_count, 1);
}

// A process that is not reading: what is typed for it waits, in order, while
// keys for another process go in; it all goes in once the first one reads.
TEST_F(KeystrokeTest, TypedKeysWaitForTheProcessTheyWereTypedFor) {
  int a = CUR, b = start('B');
  fake::state.input_room[100] = 2;
  for (char c : std::string("abcdef")) to_pty(1, c);
  EXPECT_EQ(fake::state.ptys[100].input, "ab");
  CUR = b;
  to_pty(1, 'x');
  EXPECT_EQ(fake::state.ptys[101].input, "x");
  fake::deliver_xon_on(100, 3);
  EXPECT_EQ(fake::state.ptys[100].input, "abcde");
  CUR = a;
  to_pty(1, 'g');  // behind what still waits
  fake::deliver_xon_on(100, 10);
  EXPECT_EQ(fake::state.ptys[100].input, "abcdefg");
  EXPECT_EQ(fake::state.err, "");
  EXPECT_EQ(fake::state.tty_output, "");
}

// While more is typed ahead, keys are gathered; they go in one write.
TEST_F(KeystrokeTest, TypedKeysAreGatheredIntoOneWrite) {
  fake::state.typeahead = 2;
  for (char c : std::string("abc")) to_pty(1, c);
  EXPECT_TRUE(fake::state.ptys[100].writes.empty());
  send_typed_input();  // more is still ahead
  EXPECT_TRUE(fake::state.ptys[100].writes.empty());
  fake::state.typeahead = 0;
  send_typed_input();
  EXPECT_EQ(fake::state.ptys[100].writes, std::vector<std::string>{"abc"});
}

// A played-back key is one unit behind the typed keys that wait for the same
// process: the main line sleeps until the process has taken it too.
TEST_F(KeystrokeTest, PlayedBackKeyWaitsBehindTypedKeys) {
  fake::state.input_room[100] = 0;
  to_pty(1, 'a');
  to_pty(1, 'b');
  std::string during;
  fake::state.on_hiber = [&] {
    during = fake::state.ptys[100].input;
    fake::deliver_xon_on(100, 10);
  };
  to_pty(0, 'p');
  EXPECT_EQ(during, "");
  EXPECT_EQ(fake::state.ptys[100].input, "abp");
  EXPECT_EQ(fake::state.wake_count, 1);
}

// The process ends while the main line waits for it: the wait ends too.
TEST_F(KeystrokeTest, EndOfTheProcessEndsTheWait) {
  fake::state.input_room[100] = 0;
  fake::state.on_hiber = [&] { comp_srv(CUR); };
  to_pty(0, 'p');
  EXPECT_EQ(fake::state.wake_count, 1);
}

// A paste into a process that reads slowly: the keyboard is held while the
// process takes it, and let go once it has caught up.
TEST_F(KeystrokeTest, KeyboardIsHeldWhileASlowReaderTakesAPaste) {
  fake::state.input_room[100] = 0;
  for (int i = 0; i < kTypedPaceBytes; ++i) to_pty(1, 'p');
  EXPECT_TRUE(fake::state.typing_held);
  fake::deliver_xon_on(100, 1000);
  EXPECT_TRUE(fake::state.typing_held);
  EXPECT_TRUE(fake::state.timer_ast != nullptr);  // still taking: the wait goes on
  fake::deliver_xon_on(100, kTypedPaceBytes);
  EXPECT_FALSE(fake::state.typing_held);
  EXPECT_EQ(fake::state.ptys[100].input.size(), static_cast<size_t>(kTypedPaceBytes));
}

// A process that takes nothing: after a while the keyboard goes on, input
// waits up to the bound, and what is typed past it is refused and told once.
TEST_F(KeystrokeTest, PastTheBoundTypedBytesAreRefusedAndToldOnce) {
  fake::state.input_room[100] = 0;
  for (int i = 0; i < kTypedPaceBytes; ++i) to_pty(1, static_cast<unsigned char>('a' + i % 26));
  EXPECT_TRUE(fake::state.typing_held);
  fake::fire_timer();
  EXPECT_FALSE(fake::state.typing_held);
  for (int i = kTypedPaceBytes; i < kTypedWaitBytes + 3; ++i)
    to_pty(1, static_cast<unsigned char>('a' + i % 26));
  EXPECT_EQ(fake::state.tty_output, "");
  fake::fire_timer();  // the typing has paused
  std::string told = "[3 typed bytes refused: process A was not taking input]";
  EXPECT_NE(fake::state.tty_output.find(told), std::string::npos) << fake::state.tty_output;
  fake::fire_timer();
  fake::deliver_xon_on(100, 2 * kTypedWaitBytes);
  EXPECT_EQ(fake::state.tty_output.find(told), fake::state.tty_output.rfind(told));
  const std::string& in = fake::state.ptys[100].input;
  ASSERT_EQ(in.size(), static_cast<size_t>(kTypedWaitBytes));
  for (int i = 0; i < kTypedWaitBytes; ++i)
    if (in[i] != static_cast<char>('a' + i % 26)) FAIL() << "byte " << i;
  EXPECT_EQ(fake::state.err, "");
}

// The process ends while its XON is awaited: the main line is woken, the
// cancelled request then completes, and the rest goes nowhere else.
TEST_F(KeystrokeTest, ACancelledXonEndsTheWait) {
  int a = CUR;
  int b = start('B');
  fake::fail_next("ptd_write", SS_DATAOVERUN);
  to_pty(0, 'x');
  CUR = b;  // the user has switched meanwhile
  comp_srv(a);
  fake::deliver_xon();
  EXPECT_EQ(fake::state.ptys[101].input, "");
  EXPECT_EQ(fake::state.wake_count, 1);
  EXPECT_EQ(fake::state.err, "");
}

// A key typed while a played-back key is waited for goes in behind it, and
// the wait ends with the played-back key, not with the typed one.
TEST_F(KeystrokeTest, AKeyTypedDuringTheWaitGoesBehindThePlayedBackKey) {
  fake::fail_next("ptd_write", SS_DATAOVERUN);
  fake::state.on_hiber = [] {
    to_pty(1, 'k');
    EXPECT_EQ(fake::state.wake_count, 0);
    fake::deliver_xon();
  };
  to_pty(0, 'x');
  EXPECT_EQ(fake::state.ptys[100].input, "xk");
  EXPECT_EQ(fake::state.wake_count, 1);
}

TEST_F(KeystrokeTest, LongTextGoesInPiecesOfTheWriteBuffer) {
  std::string text(4000, 't');
  type_into(CUR, text.data(), static_cast<int>(text.size()));
  std::vector<size_t> sizes;
  for (const std::string& w : fake::state.ptys[100].writes) sizes.push_back(w.size());
  EXPECT_EQ(sizes, (std::vector<size_t>{1532, 1532, 936}));
  EXPECT_EQ(fake::state.ptys[100].input, text);
}

}  // namespace
}  // namespace vorn
