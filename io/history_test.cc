// Kept output against the recording platform: every chunk read from a
// process is kept, whatever its output mode does with it, and the history
// lives exactly as long as its process.
#include "io/history.h"

#include <gtest/gtest.h>

#include <string>

#include "io/output_reader.h"
#include "platform/fake/fake_history_file.h"
#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;

class HistoryTest : public SlotTest {};

TEST_F(HistoryTest, EveryChunkIsKeptInEachMode) {
  struct Case {
    char mode;
    bool current;
  };
  for (Case c : {Case{'b', false}, Case{'o', false}, Case{'p', false}, Case{'w', false},
                 Case{'b', true}}) {
    SCOPED_TRACE(std::string(1, c.mode) + (c.current ? " current" : " background"));
    int slot = start('B');
    CUR = c.current ? slot : -1;
    mode[slot] = c.mode;
    fake::complete_pty_read(PY_CHN[slot], "first ");
    if (fake::read_posted(PY_CHN[slot])) fake::complete_pty_read(PY_CHN[slot], "second");
    std::string want = c.mode == 'w' ? "first " : "first second";
    EXPECT_EQ(fake::history_of(slot), want);
    comp_srv(slot);
    EXPECT_FALSE(fake::history_kept(slot)) << "the history ends with its process";
    CUR = -1;
  }
}

}  // namespace
}  // namespace vorn
