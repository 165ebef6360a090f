#include "io/output_release.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/history.h"
#include "io/output_reader.h"
#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;

// One current process, A, whose slot each test puts into the state to be released.
class OutputReleaseTest : public SlotTest {
 protected:
  void SetUp() override {
    SlotTest::SetUp();
    slot = start('A');
    CUR = slot;
  }
  // `n` saved bytes "0123456789..." and a chunk of `held` in the read buffer.
  static std::string fill(int s, int n, const std::string& chunk) {
    std::string area;
    for (int i = 0; i < n; ++i) area += static_cast<char>('0' + i % 10);
    std::memcpy(save_area(s), area.data(), area.size());
    BUFLEN[s] = n;
    std::memcpy(tpline[s], chunk.data(), chunk.size());
    COUNT[s] = static_cast<int32_t>(chunk.size());
    return area;
  }
  size_t reads_posted() const {
    size_t n = 0;
    // rfind from position 0 can match only at the start, so this counts the calls whose text
    // begins with ptd_read.
    for (const std::string& c : fake::state.calls) n += c.rfind("ptd_read", 0) == 0;
    return n;
  }
  int slot = -1;
};

TEST_F(OutputReleaseTest, WhatAReleaseShows) {
  struct Case {
    const char* what;
    int buflen, blocked, bufmod, bufmod2, echnew, echlen;
    // What is written, as pieces: 'A' the whole area, 'T' its last echlen
    // bytes, 'C' the chunk.
    const char* shown;
    int buflen_after, bufmod_after;
  };
  // A held chunk is not in the area yet, so it follows the area; an unheld one was saved already
  // and is not written again. BUFMOD2 keeps the area and turns BUFMOD on. With ECHNEW set only the
  // last ECHLEN bytes are shown: of 3000 saved, those from offset 2000. With BUFMOD at 1 the area
  // holds the chunk too, so writing both would show it twice.
  const Case cases[] = {
      {"area full, chunk held", 3900, 1, 0, 0, 0, 4096, "AC", 0, 0},
      {"the same, multishot", 3900, 1, 0, 1, 0, 4096, "AC", 3900, 1},
      {"saved, nothing held", 700, 0, 0, 0, 0, 4096, "A", 0, 0},
      {"stop mode, chunk held", 0, 1, 0, 0, 0, 4096, "C", 0, 0},
      {"tail after active buffering", 3000, 0, 0, 0, 1, 1000, "T", 0, 0},
      {"tail longer than the area", 300, 0, 0, 0, 1, 1000, "A", 0, 0},
      {"active buffering: only the chunk", 2000, 0, 1, 0, 0, 4096, "C", 2000, 1},
      {"active buffering, chunk held: once", 2000, 1, 1, 0, 0, 4096, "C", 2000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string area = fill(slot, c.buflen, "CHUNK");
    blocked[slot] = static_cast<uint8_t>(c.blocked);
    BUFMOD[slot] = c.bufmod;
    BUFMOD2[slot] = c.bufmod2;
    ECHNEW[slot] = c.echnew;
    ECHLEN[slot] = c.echlen;
    // With no read outstanding, term_out has to post exactly one.
    py_post[slot] = 0;
    fake::state.tty_output.clear();
    size_t reads = reads_posted();

    term_out(slot);

    std::string expected;
    for (const char* p = c.shown; *p != 0; ++p) {
      if (*p == 'A') expected += area;
      if (*p == 'T') expected += area.substr(area.size() - static_cast<size_t>(c.echlen));
      if (*p == 'C') expected += "CHUNK";
    }
    EXPECT_EQ(fake::state.tty_output, expected);
    EXPECT_EQ(BUFLEN[slot], c.buflen_after);
    EXPECT_EQ(BUFMOD[slot], c.bufmod_after);
    EXPECT_EQ(ECHNEW[slot], 0);
    EXPECT_EQ(blocked[slot], 0);
    EXPECT_EQ(py_post[slot], 1);
    EXPECT_EQ(reads_posted(), reads + 1);
  }
}

TEST_F(OutputReleaseTest, AnAreaThatRanOnNamesTheRestAfterItOnce) {
  // The history holds the newest HISTORY_SIZE bytes, the area's among them.
  // A history that could not be made holds none of it, whatever its size.
  struct Case {
    uint64_t history;
    bool made;
    int64_t ran_on;
    const char* said;
  };
  // What the history can hold beyond the area is its size less the area's 4000 bytes. At 10000
  // that leaves 6000 of the 123456 older bytes, and 117456 are gone. At 4000 or less nothing is
  // left, and at 127456 all of them just fit.
  const Case cases[] = {
      {2 << 20, true, 123456, "[Process A: 123456 more bytes in its history: vorn history a]"},
      {4000 + 123456, true, 123456, "[Process A: 123456 more bytes in its history: vorn history a]"},
      {10000, true, 123456, "[Process A: 6000 more bytes in its history, 117456 older gone: vorn history a]"},
      {4000, true, 123456, "[Process A: 123456 older bytes not kept]"},
      {0, true, 123456, "[Process A: 123456 older bytes not kept]"},
      {2 << 20, false, 123456, "[Process A: 123456 older bytes not kept]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    HISTORY_SIZE = c.history;
    // Drops the history of the round before, so that the row with none made really runs without
    // one.
    end_history(slot);
    if (c.made) start_history(slot);
    std::string area = fill(slot, 4000, "");
    COUNT[slot] = 0;
    RUNON_LEN[slot] = c.ran_on;
    fake::state.tty_output.clear();
    term_out(slot);
    EXPECT_EQ(fake::state.tty_output, area + bos + c.said + ceoln);
    EXPECT_EQ(RUNON_LEN[slot], 0);
    fake::state.tty_output.clear();
    // The release emptied the area and RUNON_LEN, so the next chunk appears alone, without the
    // line being said again.
    fake::complete_pty_read(PY_CHN[slot], "$ ");
    EXPECT_EQ(fake::state.tty_output, "$ ");
  }
}

TEST_F(OutputReleaseTest, OutstandingReadIsNotPostedTwice) {
  mode[slot] = 'o';
  fill(slot, 0, "last");
  blocked[slot] = 1;
  // py_post is what term_out goes by: at 1 it leaves the outstanding read alone and only shows the
  // chunk.
  py_post[slot] = 1;  // discard mode reads on
  size_t reads = reads_posted();
  term_out(slot);
  EXPECT_EQ(reads_posted(), reads);
  EXPECT_EQ(fake::state.tty_output, "last");
}

TEST_F(OutputReleaseTest, SwitchRequests) {
  struct Case {
    const char* what;
    const char* switch_to;
    bool stuff_defined;
    bool names_left;        // VORN$SWITCH and VORN$STUFF still defined
    bool stuff_looked_up;
    char current_after;     // letter
    char requester_mode;    // A's mode afterwards
    std::vector<std::string> typed;  // into the current process afterwards
  };
  // A name of two letters is refused before anything is deleted, so both names stay. A single
  // letter deletes both first, so "9" uses up its request although no switch follows. VORN$STUFF
  // is looked up even when it is not defined. Text arrives as two writes, its first character and
  // then the rest. Switching to itself leaves A in buffer mode, although act_on_request sets stop
  // mode just before mov_to.
  const Case cases[] = {
      {"letter and text", "b", true, false, true, 'B', 'w', {"e", "cho hi"}},
      {"letter alone", "b", false, false, true, 'B', 'w', {}},
      {"two letters", "bc", true, true, false, 'A', 'b', {}},
      {"out of range", "9", true, false, true, 'A', 'b', {}},
      {"itself", "a", true, false, true, 'A', 'b', {"e", "cho hi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs A alone and current again, because a switch may have started B and put A in
    // stop mode.
    TearDown();
    SetUp();
    fake::state.job_names["VORN$SWITCH"] = c.switch_to;
    if (c.stuff_defined) fake::state.job_names["VORN$STUFF"] = "echo hi";
    size_t from = fake::state.calls.size();

    // A is current, so its prompt goes through py_srv to term_out, which looks for the request
    // after showing the chunk.
    fake::complete_pty_read(PY_CHN[slot], "$ ");

    EXPECT_EQ(fake::state.job_names.count("VORN$SWITCH"), c.names_left ? 1u : 0u);
    EXPECT_EQ(fake::state.job_names.count("VORN$STUFF"), c.names_left ? 1u : 0u);
    EXPECT_EQ(calls_since(from).find("sys_trnlnm LNM$JOB VORN$STUFF") != std::string::npos,
              c.stuff_looked_up);
    // CUR is used as an index below, so a negative one has to end the test here.
    ASSERT_GE(CUR, 0);
    EXPECT_EQ(name[CUR], c.current_after);
    EXPECT_EQ(mode[slot], c.requester_mode);
    EXPECT_EQ(fake::state.ptys[PY_CHN[CUR]].writes, c.typed);
    EXPECT_EQ(count_processes(), c.current_after == 'B' ? 2 : 1);
    // term_out posts the requester's read after the switch, so A is reading even when it was just
    // put in stop mode; its next chunk is the one held.
    EXPECT_TRUE(fake::read_posted(PY_CHN[slot]));
  }
}

// A request is acted on at the lookup after the output that follows it, in
// that order; one whose output was shown before the job table's change was
// seen (read in the same turn, after the loop had looked at the table) is
// acted on a while after the change comes in, for the slot shown last.
TEST_F(OutputReleaseTest, ARequestNoLookupHasSeenIsActedOnAfterTheTablesChange) {
  int b = start('B');
  CUR = slot;
  fake::complete_pty_read(PY_CHN[slot], "$ ");
  fake::define_elsewhere("VORN$STUFF", "echo hi");
  fake::define_elsewhere("VORN$SWITCH", "a");
  fake::pass_time(400);
  EXPECT_EQ(fake::state.ptys[PY_CHN[slot]].writes, std::vector<std::string>{});
  fake::complete_pty_read(PY_CHN[slot], "$ ");  // the output behind it: the text goes in after it
  EXPECT_EQ(fake::state.tty_output, "$ $ ");
  EXPECT_EQ(fake::state.ptys[PY_CHN[slot]].writes, (std::vector<std::string>{"e", "cho hi"}));
  fake::pass_time(1000);
  EXPECT_EQ(fake::state.ptys[PY_CHN[slot]].writes.size(), 2u);  // acted on once

  fake::define_elsewhere("VORN$STUFF", "echo hi");
  fake::define_elsewhere("VORN$SWITCH", "b");
  fake::pass_time(499);
  EXPECT_EQ(name[CUR], 'A');
  fake::pass_time(1);
  EXPECT_EQ(CUR, b);
  EXPECT_EQ(mode[slot], 'w');
  EXPECT_EQ(fake::state.job_names.count("VORN$SWITCH"), 0u);
  EXPECT_EQ(fake::state.ptys[PY_CHN[b]].writes, (std::vector<std::string>{"e", "cho hi"}));
  EXPECT_NE(fake::state.job_change_ast, nullptr);  // the next change is waited for too
}

}  // namespace
}  // namespace vorn
