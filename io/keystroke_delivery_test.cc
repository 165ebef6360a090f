#include "io/keystroke_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/exit.h"
#include "settings/settings.h"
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

// Types `count` bytes 'a' to 'z' over and over, the first being byte `from`
// of that run.
void type_run(int from, int count) {
  for (int i = from; i < from + count; ++i) to_pty(1, static_cast<unsigned char>('a' + i % 26));
}

// A paste into a process that takes it at a good pace: the keyboard is read
// only as fast as the process takes it, and freely again once it has caught up.
TEST_F(KeystrokeTest, KeyboardKeepsThePaceOfAReaderThatTakesAPaste) {
  fake::state.input_room[100] = 0;
  type_run(0, kTypedPaceBytes);
  EXPECT_TRUE(fake::state.typing_held);
  fake::deliver_xon_on(100, 1000);
  fake::pass_time(kTypedHoldMs - 1);
  EXPECT_TRUE(fake::state.typing_held);
  fake::deliver_xon_on(100, kTypedPaceBytes);
  EXPECT_FALSE(fake::state.typing_held);
  fake::pass_time(kTypedHoldMs);
  fake::state.input_room[100] = 0;
  type_run(0, kTypedPaceBytes);  // the next stretch of the paste is paced again
  EXPECT_TRUE(fake::state.typing_held);
  EXPECT_EQ(fake::state.ptys[100].input.size(), static_cast<size_t>(kTypedPaceBytes));
}

// However a process takes its input, it holds the keyboard no longer than
// the hold: one that keeps taking a little is as slow as one that takes
// nothing, and sets the pace again only once it has caught up.
TEST_F(KeystrokeTest, ASlowReaderHoldsTheKeyboardNoLongerThanTheHold) {
  for (int little : {0, 1, 4096}) {
    SCOPED_TRACE(little);
    reset_keystroke_delivery();
    fake::state.ptys[100].input.clear();
    fake::state.input_room[100] = 0;
    type_run(0, kTypedPaceBytes);
    ASSERT_TRUE(fake::state.typing_held);
    for (int t = 0; t < kTypedHoldMs; t += 50) {
      if (little > 0) fake::deliver_xon_on(100, little);
      fake::pass_time(50);
    }
    EXPECT_FALSE(fake::state.typing_held);
    type_run(0, kTypedPaceBytes);  // read on, up to the bound
    EXPECT_FALSE(fake::state.typing_held);
    fake::deliver_xon_on(100, 2 * kTypedPaceBytes - kTypedPaceBytes / 2);  // caught up
    type_run(0, kTypedPaceBytes);
    EXPECT_TRUE(fake::state.typing_held);
  }
}

// A process that takes nothing: input waits up to the bound, and what is
// typed past it is refused and told once the typing pauses, in one framed line.
TEST_F(KeystrokeTest, PastTheBoundTypedBytesAreRefusedAndToldOnce) {
  fake::state.input_room[100] = 0;
  type_run(0, kTypedPaceBytes);
  fake::pass_time(kTypedHoldMs);
  EXPECT_FALSE(fake::state.typing_held);
  type_run(kTypedPaceBytes, kTypedWaitBytes + 3 - kTypedPaceBytes);
  fake::pass_time(kRefusedPauseMs - 1);
  type_run(0, 2);  // still typing
  fake::pass_time(kRefusedPauseMs - 1);
  EXPECT_EQ(fake::state.tty_output, "");
  fake::pass_time(1);  // the typing has paused
  EXPECT_EQ(fake::state.tty_output,
            bos + std::string("[5 typed bytes refused: process A was not taking input]") + ceoln);
  fake::pass_time(kRefusedPauseMs);
  fake::deliver_xon_on(100, 2 * kTypedWaitBytes);
  comp_srv(CUR);
  EXPECT_EQ(fake::state.tty_output.find("refused"), fake::state.tty_output.rfind("refused"));
  const std::string& in = fake::state.ptys[100].input;
  ASSERT_EQ(in.size(), static_cast<size_t>(kTypedWaitBytes));
  for (int i = 0; i < kTypedWaitBytes; ++i)
    if (in[i] != static_cast<char>('a' + i % 26)) FAIL() << "byte " << i;
  EXPECT_EQ(fake::state.err, "");
}

// A refusal waiting to be told and a hold for another process each keep
// their own time.
TEST_F(KeystrokeTest, TheHoldAndTheRefusalNoticeKeepTheirOwnTimes) {
  int b = start('B');
  fake::state.input_room[100] = 0;
  fake::state.input_room[101] = 0;
  type_run(0, kTypedPaceBytes);
  fake::pass_time(kTypedHoldMs);
  type_run(0, kTypedWaitBytes + 7 - kTypedPaceBytes);  // 7 refused, told in a while
  fake::pass_time(kRefusedPauseMs / 2);
  CUR = b;
  type_run(0, kTypedPaceBytes);
  EXPECT_TRUE(fake::state.typing_held);  // for B
  fake::pass_time(kRefusedPauseMs / 2);
  EXPECT_NE(fake::state.tty_output.find("[7 typed bytes refused: process A"), std::string::npos)
      << fake::state.tty_output;
  EXPECT_FALSE(fake::state.typing_held);  // B's hold has ended in its own time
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


// A run of typed bytes goes in as one write; where it passes the bound, what
// fits waits and the rest is refused, as the same bytes one at a time are.
TEST_F(KeystrokeTest, ARunOfTypedBytesIsOneWriteUpToTheBound) {
  const unsigned char hello[] = "hello";
  to_pty_run(hello, 5);
  EXPECT_EQ(fake::state.ptys[100].writes, std::vector<std::string>{"hello"});
  fake::state.input_room[100] = 0;
  std::string most(kTypedWaitBytes - 2, 'q');
  to_pty_run(reinterpret_cast<const unsigned char*>(most.data()), static_cast<int>(most.size()));
  fake::pass_time(kTypedHoldMs);
  const unsigned char tail[] = "abcde";
  to_pty_run(tail, 5);
  fake::pass_time(kRefusedPauseMs);
  EXPECT_EQ(fake::state.tty_output,
            bos + std::string("[3 typed bytes refused: process A was not taking input]") + ceoln);
  fake::deliver_xon_on(100, 2 * kTypedWaitBytes);
  EXPECT_EQ(fake::state.ptys[100].input, "hello" + most + "ab");
}

}  // namespace
}  // namespace vorn
