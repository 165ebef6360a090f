/*
 * Feeds chunks to py_srv by completing reads on fake pseudo-terminals, then checks where each
 * chunk went: to the screen, into the save area, nowhere, or held in the read buffer. A is the
 * current process and B a background one that saves its output unless a test changes its mode. A
 * held slot has blocked set and no read posted; discard mode sets blocked too but reads on. Tests
 * that set DETACHED or RUN_ON put them back to 0 before they end.
 */
#include "io/output_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/log_files.h"
#include "io/terminal_writer.h"
#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;

class OutputReaderTest : public SlotTest {
 protected:
  // A foreground process A and a background process B, both reading.
  void SetUp() override {
    SlotTest::SetUp();
    CUR = start('A');
    bg = start('B');
  }
  // Ends the slot's read with these bytes, which brings py_srv to run; unless the slot is held,
  // its next read is posted by the time this returns.
  void read_chunk(int slot, const std::string& data) {
    fake::complete_pty_read(PY_CHN[slot], data);
  }
  // BUFLEN alone says how much of the area counts: it has no terminator, and older bytes may lie
  // beyond that length.
  std::string saved(int slot) const {
    return std::string(reinterpret_cast<const char*>(save_area(slot)),
                       static_cast<size_t>(BUFLEN[slot]));
  }
  int bg = -1;
};

TEST_F(OutputReaderTest, BufferModeSavesUntilTheAreaWouldFill) {
  struct Case {
    int buflen;
    bool saved;
  };
  // The two sides of the limit for a 100-byte chunk: 3995 + 100 = 4095 is saved, while 3996 + 100
  // = 4096 reaches kSaveAreaBytes and is held. The area is never filled to its last byte.
  for (Case c : {Case{3995, true}, Case{3996, false}}) {
    SCOPED_TRACE(c.buflen);
    BUFLEN[bg] = c.buflen;
    blocked[bg] = 0;
    fake::state.tty_output.clear();
    queue_pty_read(bg);
    read_chunk(bg, std::string(100, 'x'));
    EXPECT_EQ(BUFLEN[bg], c.saved ? c.buflen + 100 : c.buflen);
    EXPECT_EQ(blocked[bg], c.saved ? 0 : 1);
    EXPECT_EQ(fake::read_posted(PY_CHN[bg]), c.saved);
    EXPECT_TRUE(fake::state.tty_output.empty());
  }
}

// No read is queued by hand here, since save_or_hold posts the next one after each saved chunk.
// Forty chunks make 4000 bytes; the next would make 4100, so it stays in the read buffer and
// reading stops.
TEST_F(OutputReaderTest, FortyChunksAreSavedAndTheFortyFirstIsHeld) {
  for (int i = 0; i < 40; ++i) read_chunk(bg, std::string(100, static_cast<char>('0' + i % 10)));
  EXPECT_EQ(BUFLEN[bg], 4000);
  EXPECT_TRUE(fake::read_posted(PY_CHN[bg]));
  read_chunk(bg, std::string(100, 'h'));
  EXPECT_EQ(BUFLEN[bg], 4000);
  EXPECT_EQ(blocked[bg], 1);
  EXPECT_EQ(py_post[bg], 0);
  EXPECT_FALSE(fake::read_posted(PY_CHN[bg]));
  EXPECT_TRUE(fake::state.tty_output.empty());
}

TEST_F(OutputReaderTest, ActiveOutputBufferingKeepsTheNewestBytes) {
  BUFMOD[CUR] = 1;
  std::string old;
  for (int i = 0; i < 4000; ++i) old += static_cast<char>('a' + i % 26);
  std::memcpy(save_area(CUR), old.data(), old.size());
  BUFLEN[CUR] = 4000;
  // 4000 + 200 passes the limit, so keep_newest drops the 200 oldest bytes and appends the chunk,
  // leaving the length at 4000. With BUFMOD at 1 the area is a copy of shown output, so term_out
  // writes the chunk alone.
  read_chunk(CUR, std::string(200, '#'));
  EXPECT_EQ(saved(CUR), old.substr(200) + std::string(200, '#'));
  EXPECT_EQ(fake::state.tty_output, std::string(200, '#'));  // only the chunk is shown
}

TEST_F(OutputReaderTest, EachModeOfABackgroundSlot) {
  struct Case {
    char mode;
    bool shown, saved, blocked, reading;
  };
  // Print mode falls through to term_out, which clears blocked and posts the next read. Discard
  // mode is blocked yet reading: its last chunk can still be shown on release, until the next read
  // overwrites it.
  const Case cases[] = {
      {'p', true, false, false, true},
      {'w', false, false, true, false},
      {'o', false, false, true, true},
      {'b', false, true, false, true},
      {'x', false, true, false, true},  // an unknown letter is kept like buffer mode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    mode[bg] = c.mode;
    // Without this, bytes saved in an earlier round would be counted in the next one, and print
    // mode would show them as well.
    BUFLEN[bg] = 0;
    blocked[bg] = 0;
    fake::state.tty_output.clear();
    // The stop-mode round leaves no read posted, so each round queues its own.
    queue_pty_read(bg);
    read_chunk(bg, "chunk");
    EXPECT_EQ(fake::state.tty_output, c.shown ? "chunk" : "");
    EXPECT_EQ(saved(bg), c.saved ? "chunk" : "");
    EXPECT_EQ(blocked[bg], c.blocked ? 1 : 0);
    EXPECT_EQ(fake::read_posted(PY_CHN[bg]), c.reading);
  }
}

// py_srv looks at the mode only for a slot that is not current, or when detached, so even stop
// mode holds nothing back here.
TEST_F(OutputReaderTest, CurrentProcessIsShownWhateverItsMode) {
  for (char m : {'w', 'o', 'b', 'p'}) {
    SCOPED_TRACE(m);
    mode[CUR] = m;
    fake::state.tty_output.clear();
    queue_pty_read(CUR);
    read_chunk(CUR, "out");
    EXPECT_EQ(fake::state.tty_output, "out");
    EXPECT_TRUE(fake::read_posted(PY_CHN[CUR]));
  }
}

TEST_F(OutputReaderTest, DiscardedChunksAreStillLogged) {
  mode[bg] = 'o';
  // log_output runs in py_srv before the mode is looked at, so what discard mode drops from the
  // screen still reaches the file.
  start_logging(bg);
  read_chunk(bg, "one ");
  read_chunk(bg, "two");
  EXPECT_EQ(fake::state.files[LOGFD[bg]], "one two");
  EXPECT_TRUE(fake::state.tty_output.empty());
}

// py_srv returns as soon as it finds no letter in name, before it touches the log, the history or
// the screen, and posts no further read.
TEST_F(OutputReaderTest, LateCompletionForAFreedSlotIsIgnored) {
  free_slot(bg);  // as comp_srv does, before its read is cancelled
  size_t from = fake::state.calls.size();
  read_chunk(bg, "late");
  EXPECT_EQ(calls_since(from), "");
  EXPECT_TRUE(fake::state.tty_output.empty());
  claim_slot(bg, 'B');  // so that the fixture gives its block back
}

TEST_F(OutputReaderTest, FirstReadsWaitForTheEndOfStartUp) {
  // While INIT is 1 post_pty_reads returns at once, so neither the read nor the carriage return
  // happens until it is called again below.
  INIT = 1;
  int c = start('C', kTopLevel);
  EXPECT_FALSE(fake::read_posted(PY_CHN[c]));
  EXPECT_TRUE(fake::state.ptys[PY_CHN[c]].writes.empty());
  INIT = 0;
  post_pty_reads(c);
  EXPECT_TRUE(fake::read_posted(PY_CHN[c]));
  EXPECT_EQ(fake::state.ptys[PY_CHN[c]].writes, std::vector<std::string>{"\r"});
}

// With no terminal attached nothing is shown: what the current process and a
// print-mode process write is saved as buffer mode saves it, and the other
// modes act as ever.
TEST_F(OutputReaderTest, DetachedShowsNothingAndSavesWhatWouldBeShown) {
  struct Case {
    bool current;
    char mode;
    bool saved;
    bool read_on;
  };
  // mode_now turns the current slot, whatever its mode, and a background print-mode slot into
  // buffer mode. Background discard and stop modes stay as they are, so the last two rows save
  // nothing.
  for (Case c : {Case{true, 'b', true, true}, Case{true, 'w', true, true},
                 Case{false, 'p', true, true}, Case{false, 'b', true, true},
                 Case{false, 'o', false, true}, Case{false, 'w', false, false}}) {
    SCOPED_TRACE(std::string(c.current ? "current " : "background ") + c.mode);
    int slot = c.current ? CUR : bg;
    mode[slot] = c.mode;
    BUFLEN[slot] = 0;
    blocked[slot] = 0;
    DETACHED = 1;
    fake::state.tty_output.clear();
    queue_pty_read(slot);
    read_chunk(slot, "while away");
    EXPECT_TRUE(fake::state.tty_output.empty());
    EXPECT_EQ(saved(slot), c.saved ? "while away" : "");
    EXPECT_EQ(fake::read_posted(PY_CHN[slot]), c.read_on);
    DETACHED = 0;
  }
}

TEST_F(OutputReaderTest, AFullAreaHoldsUnlessTheRunRunsOn) {
  // Running on: with --run-on, and in a session with no terminal attached
  // (where the current process's output is saved too).
  struct Case {
    const char* what;
    int32_t run_on, detached;
    bool current;
    bool held;
  };
  for (Case c : {Case{"plain run", 0, 0, false, true}, Case{"--run-on", 1, 0, false, false},
                 Case{"detached", 0, 1, false, false}, Case{"detached, current", 0, 1, true, false}}) {
    SCOPED_TRACE(c.what);
    int slot = c.current ? CUR : bg;
    RUN_ON = c.run_on;
    DETACHED = c.detached;
    std::string old;
    for (int i = 0; i < 4000; ++i) old += static_cast<char>('a' + i % 26);
    std::memcpy(save_area(slot), old.data(), old.size());
    BUFLEN[slot] = 4000;
    RUNON_LEN[slot] = 0;
    blocked[slot] = 0;
    queue_pty_read(slot);
    // Each 300-byte chunk takes 4000 past the limit. Running on, each pushes out 300 old bytes, so
    // 600 are counted in RUNON_LEN and the area ends with both chunks. In the plain run the area
    // and the count stay as they were.
    for (char chunk : {'1', '2'}) read_chunk(slot, std::string(300, chunk));
    if (c.held) {
      EXPECT_EQ(saved(slot), old);
      EXPECT_EQ(blocked[slot], 1);
      EXPECT_FALSE(fake::read_posted(PY_CHN[slot]));
      EXPECT_EQ(RUNON_LEN[slot], 0);
    } else {
      EXPECT_EQ(saved(slot), old.substr(600) + std::string(300, '1') + std::string(300, '2'));
      EXPECT_EQ(blocked[slot], 0);
      EXPECT_TRUE(fake::read_posted(PY_CHN[slot]));
      EXPECT_EQ(RUNON_LEN[slot], 600);
    }
    EXPECT_TRUE(fake::state.tty_output.empty());
    RUN_ON = DETACHED = 0;
  }
}

TEST_F(OutputReaderTest, OnDetachAProcessHeldByAFullAreaRunsOnAndAStoppedOneStaysHeld) {
  int stopped = start('C');
  mode[stopped] = 'w';
  // Both slots end up blocked with no read posted, for different reasons: 4000 + 200 does not fit
  // in B's area, while C's is empty and its stop mode holds it.
  for (int s : {bg, stopped}) {
    BUFLEN[s] = s == bg ? 4000 : 0;
    queue_pty_read(s);
    read_chunk(s, std::string(200, 'h'));
    ASSERT_EQ(blocked[s], 1);
  }
  // Must come before run_on_held_areas: with both RUN_ON and DETACHED at 0, save_or_hold would
  // just hold B again.
  DETACHED = 1;
  run_on_held_areas();
  EXPECT_EQ(blocked[bg], 0);
  EXPECT_TRUE(fake::read_posted(PY_CHN[bg]));
  EXPECT_EQ(BUFLEN[bg], 4000);
  // The chunk held in the read buffer is not lost: it goes in at offset 3800, after the 200 oldest
  // bytes made room for it.
  EXPECT_EQ(saved(bg).substr(3800), std::string(200, 'h'));
  EXPECT_EQ(RUNON_LEN[bg], 200);
  EXPECT_EQ(blocked[stopped], 1);
  EXPECT_FALSE(fake::read_posted(PY_CHN[stopped]));
  DETACHED = 0;
}

}  // namespace
}  // namespace vorn
