// The processes named on the command line: which are started, in which
// mode, with which typed text, where the user lands, and that no output is
// read before the last of them exists.
#include "startup/initial_processes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/dispatcher.h"
#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

struct Case {
  std::vector<const char*> args;
  std::string started;               // the slots' letters in order
  char current;                      // letter of CUR, or 0 for none
  std::string modes;                 // the slots' modes in order
  std::vector<std::string> typed;    // what each slot's process was given to type
  int8_t state;                      // input_state afterwards
};

const Case kCases[] = {
    {{}, "", 0, "", {}, kCommandKey},
    {{"--start=a,b"}, "AB", 'B', "bb", {"", ""}, kNormal},
    {{"--start=A,9,B"}, "A", 'A', "b", {""}, kNormal},
    {{"--start=A,BC"}, "A", 'A', "b", {""}, kNormal},
    {{"--start=a", "--start=b", "--output-flags=Print"}, "AB", 'B', "pb", {"", ""}, kNormal},
    {{"--start=a,b,c", "--output-flags=o,,W,p", "--default-output-flag=w"}, "ABC", 'C', "oww",
     {"", "", ""}, kNormal},
    {{"--start=a,b", "--stuff-string=ls -l, -a"}, "AB", 'B', "bb", {"ls -l, -a\r", ""}, kNormal},
    {{"--start=a,b,c", "--stuff-string=", "--stuff-string=pwd"}, "ABC", 'C', "bbb",
     {"", "pwd\r", ""}, kNormal},
    {{"--start=a,a", "--stuff=x", "--stuff=y"}, "A", 'A', "b", {"x\ry\r"}, kNormal},
    {{"--start=a,b,c,d,e,f,g,h,i,j"}, "ABCDEFGH", 'H', "bbbbbbbb",
     {"", "", "", "", "", "", "", ""}, kNormal},
    {{"--uw", "--start=1,3"}, std::string("1\0" "3", 3), '3', std::string("p\0p", 3),
     {"", "", ""}, kNormal},
    {{"--uw", "--start=8"}, "", 0, "", {}, kNormal},
};

class StartUp : public testing::SlotTest {};

TEST_F(StartUp, StartsTheNamedProcesses) {
  for (const Case& c : kCases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE(line);
    SetUp();
    fake::state.argv = c.args;
    process_command_line();
    char defmode_given = defmode;
    input_state = kNormal;

    EXPECT_EQ(start_up(), 1);

    std::string started, modes;
    std::vector<std::string> typed;
    size_t first_read = fake::state.calls.size(), last_spawn = 0;
    for (size_t i = 0; i < fake::state.calls.size(); ++i) {
      if (fake::state.calls[i].rfind("ptd_read", 0) == 0) first_read = std::min(first_read, i);
      if (fake::state.calls[i].rfind("lib_spawn", 0) == 0) last_spawn = i;
    }
    int live = 0;
    for (int s = 0; s < NPROC; ++s) {
      if (name[s] == 0 && s >= static_cast<int>(c.started.size())) continue;
      started += name[s];
      modes += mode[s];
      typed.push_back(name[s] != 0 ? fake::state.ptys[PY_CHN[s]].input : "");
      if (name[s] == 0) continue;
      ++live;
      EXPECT_TRUE(fake::read_posted(PY_CHN[s])) << "slot " << s;
    }
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(typed, c.typed);
    EXPECT_EQ(modes, c.modes);
    EXPECT_EQ(CUR >= 0 ? name[CUR] : 0, c.current);
    EXPECT_EQ(input_state, c.state);
    EXPECT_EQ(INIT, 0);
    EXPECT_EQ(defmode, defmode_given);
    if (live > 0) {
      EXPECT_GT(first_read, last_spawn);
    }
    EXPECT_EQ(static_cast<int>(fake::state.pty_reads.size()), live);
    TearDown();
  }
}

}  // namespace
}  // namespace vorn
