#include "io/keystroke_delivery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;

class KeystrokeTest : public SlotTest {
 protected:
  void SetUp() override {
    SlotTest::SetUp();
    CUR = start('A');
    from = fake::state.calls.size();
  }
  size_t from = 0;
};

TEST_F(KeystrokeTest, TypedKeyIsWrittenWithoutWaiting) {
  to_pty(1, 'x');
  EXPECT_EQ(calls_since(from), "ptd_write 100 x\n");
  EXPECT_EQ(fake::state.hiber_count, 0);
}

TEST_F(KeystrokeTest, ReplayedKeyWaitsForItsWrite) {
  to_pty(0, 'x');
  EXPECT_EQ(calls_since(from), "ptd_write 100 x\nsys_wake\nsys_hiber\n");
  EXPECT_EQ(py_out_len, 0);
}

// Nothing was taken: the byte goes again after XON, and only the completion
// of that second write wakes the main line.
TEST_F(KeystrokeTest, OverrunIsWrittenAgainAfterXon) {
  fake::state.write_completions = {SS_DATAOVERUN};
  to_pty(0, 'x');
  EXPECT_EQ(calls_since(from), "ptd_write 100 x\nsys_qio_setmode_xon 100\nsys_hiber\n");
  EXPECT_EQ(py_out_len, 1);
  fake::deliver_xon();
  EXPECT_TRUE(called("sys_qio_writevblk 100 x"));
  EXPECT_EQ(fake::state.wake_count, 0);
  fake::complete_resumed_write();
  EXPECT_EQ(fake::state.wake_count, 1);
  EXPECT_EQ(py_out_len, 0);
}

TEST_F(KeystrokeTest, ResumedWriteGoesToTheProcessCurrentAtXon) {
  int b = start('B');
  fake::state.write_completions = {SS_DATAOVERUN};
  to_pty(0, 'x');
  CUR = b;
  fake::deliver_xon();
  EXPECT_TRUE(called("sys_qio_writevblk 101 x"));
  fake::complete_resumed_write();
  EXPECT_EQ(fake::state.wake_count, 1);
}

TEST_F(KeystrokeTest, OtherWriteFailureIsReportedAndPlaybackGoesOn) {
  fake::state.write_completions = {SS_DEVOFFLINE};
  to_pty(0, 'x');
  EXPECT_EQ(fake::state.err, "signal %X00000084\n");
  EXPECT_EQ(fake::state.wake_count, 1);
  EXPECT_EQ(py_out_len, 0);
}

// No completion can come for these: the main line must not wait for one.
TEST_F(KeystrokeTest, WaitThatCannotCompleteEndsAtOnce) {
  fake::fail_next("ptd_write", SS_IVCHAN);
  to_pty(0, 'x');
  EXPECT_EQ(fake::state.hiber_count, 0);
  EXPECT_EQ(fake::state.err, "signal %X0000013C\n");

  fake::state.write_completions = {SS_DATAOVERUN};
  fake::fail_next("sys_qio_setmode_xon", SS_IVCHAN);
  to_pty(0, 'y');
  EXPECT_EQ(fake::state.wake_count, 1);
  EXPECT_EQ(py_out_len, 0);

  fake::state.write_completions = {SS_DATAOVERUN};
  fake::fail_next("sys_qio_writevblk", SS_IVCHAN);
  to_pty(0, 'z');
  fake::deliver_xon();
  EXPECT_EQ(fake::state.wake_count, 2);
  EXPECT_EQ(py_out_len, 0);
}

// The process ends while its XON is awaited: the cancel completes the
// request, the main line is woken, and the rest goes nowhere else.
TEST_F(KeystrokeTest, ACancelledXonEndsTheWait) {
  int a = CUR;
  int b = start('B');
  fake::state.write_completions = {SS_DATAOVERUN};
  to_pty(0, 'x');
  CUR = b;  // the user has switched meanwhile
  comp_srv(a);
  fake::deliver_xon();
  EXPECT_FALSE(called("sys_qio_writevblk"));
  EXPECT_EQ(fake::state.wake_count, 1);
  EXPECT_EQ(py_out_len, 0);
  EXPECT_EQ(fake::state.err, "");
}

// The waited write's status is its own: a typed key reusing the slot's write
// buffer, or the slot given back, before its completion is looked at.
TEST_F(KeystrokeTest, TheWaitedWriteKeepsItsOwnStatus) {
  fake::state.hold_write_completions = true;
  fake::state.write_completions = {SS_DATAOVERUN};
  to_pty(0, 'x');
  to_pty(1, 'k');
  fake::complete_held_write();
  EXPECT_TRUE(called("sys_qio_setmode_xon 100"));
  EXPECT_EQ(fake::state.wake_count, 0);
  fake::deliver_xon();
  fake::complete_resumed_write();
  EXPECT_EQ(fake::state.wake_count, 1);

  fake::state.write_completions = {SS_DEVOFFLINE};
  to_pty(0, 'y');
  comp_srv(CUR);
  fake::complete_held_write();
  EXPECT_EQ(fake::state.err, "signal %X00000084\n");
  EXPECT_EQ(fake::state.wake_count, 2);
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
