#include "control/process_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "io/terminal_writer.h"
#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;
using ProcessListTest = SlotTest;

// Slot, letter and mode, without a pseudo-terminal: the list reads the table only.
void place(int slot, char letter, char m) {
  claim_slot(slot, letter);
  mode[slot] = m;
}

TEST_F(ProcessListTest, OneEntryPerLiveProcessInSlotOrder) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* entries;
    const char* window = "";  // UW window selection in front
  };
  const Case cases[] = {
      {"no process", [] {}, nullptr},
      {"current, held, saved",
       [] {
         place(0, 'A', 'b');
         place(1, 'C', 'w');
         place(2, 'B', 'b');
         CUR = 0;
         blocked[1] = 1;
         BUFLEN[2] = 300;
       },
       "[Processes: Ab* Cw+ Bb-] "},
      {"current and held shows only current",
       [] {
         place(0, 'A', 'o');
         CUR = 0;
         blocked[0] = 1;
         BUFLEN[0] = 10;
       },
       "[Processes: Ao*] "},
      {"ran on past its area, held, saved",
       [] {
         place(0, 'A', 'b');
         place(1, 'B', 'b');
         place(2, 'C', 'b');
         place(3, 'D', 'b');
         CUR = 3;
         BUFLEN[0] = 4000;
         RUNON_LEN[0] = 20000;
         blocked[1] = 1;
         BUFLEN[1] = 4000;
         BUFLEN[2] = 10;
       },
       "[Processes: Ab> Bb+ Cb- Db*] "},
      {"UW digits",
       [] {
         uw = 1;
         NPROC = 7;
         first_name = '1';
         last_name = '7';
         place(0, '1', 'p');
         place(1, '2', 'p');
         CUR = 0;
         uwLastWin = -1;
       },
       "[Processes: 1p* 2p] ", "\x01\x19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.setup();
    diag();
    std::string expected =
        std::string(c.window) + bos + (c.entries != nullptr ? c.entries : "[No processes] ") + ceoln;
    EXPECT_EQ(fake::state.tty_output, expected);
    reset_process_table();
  }
  uwLastWin = -1;
}

}  // namespace
}  // namespace vorn
