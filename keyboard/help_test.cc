#include "keyboard/help.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/keyboard_fixture.h"

namespace vorn {
namespace {

using HelpTest = KeyboardTest;

// The screen of a plain run with the default settings, one message per line,
// before the line ends that every line gets.
const std::vector<std::string> kDefaultLines = {
    "VORN commands are preceded by C-\\ (control-\\).  The commands are:",
    "\r    C-h     This message",
    "\r    C-z     Quit immediately",
    "\r    C-x     Quit when no more processes active",
    "\r    a       Switch to process A (similarly for a thru z)",
    "\r    A       Clear screen and switch to process A",
    "\r    C-n a   Create new process A as a subprocess",
    "\r    C-t a   Create process A at top level ",
    "\r    C-k     Kill current subprocess",
    "\r    ?       List processes (* means current, +/- means waiting for output)",
    "\r    C-b     Buffer output for this process",
    "\r    C-o     Discard output for this process",
    "\r    C-p     Print output from this process",
    "\r    C-i     Toggle buffering of active output",
    "\r    C-j     Toggle multishot buffering",
    "\r    C-l     Toggle logging to VORNn.LOG",
    "\r    C-e     Close logfile VORNn.LOG",
    "\r    +       Enter cmd mode for 1 cmd",
    "\r    C-g     Get n lines of cur proc -> next",
    "\r    C-w     Stop output from this process",
    "\r    C-\\     Send command character to current process",
    "\rType HELP VORN for more information.",
};

// What the help screen writes: the first line starts at the bottom line,
// every line clears its rest and ends.
std::vector<std::string> framed(std::vector<std::string> lines) {
  // Needs at least one line. The list came by value, so framing it leaves kDefaultLines as it was
  // for the next test.
  lines[0] = bos + lines[0];
  for (std::string& line : lines) line += ceoln;
  return lines;
}

TEST_F(HelpTest, DefaultScreen) {
  add_process(0, 'A', true);
  // \x08 is C-h. The exact comparison that follows also shows that neither typed key is echoed,
  // and the state check that the command ends after this one key.
  type(std::string(1, kCommandChar) + "\x08");
  EXPECT_EQ(fake::state.tty_writes, framed(kDefaultLines));
  EXPECT_EQ(input_state, kNormal);
}

TEST_F(HelpTest, ASessionsScreenAlsoNamesDetachAndView) {
  SESSION = 1;
  std::vector<std::string> lines = kDefaultLines;
  // Index 4 is the "a" line, so the two session lines land between C-x and the process keys.
  lines.insert(lines.begin() + 4,
               {"\r    C-d     Detach, leaving the session running (--session)",
                "\r    C-v     View this process's kept output in the pager"});
  print_help();
  EXPECT_EQ(fake::state.tty_writes, framed(lines));
}

TEST_F(HelpTest, PrintableCommandCharacterHasNoControlPart) {
  CTLCHAR = 'x';
  // The character and its printable form are separate variables, so a test has to set both to
  // agree.
  std::strcpy(ctlchar_str, "x");
  std::vector<std::string> lines = kDefaultLines;
  lines[0] = "VORN commands are preceded by x.  The commands are:";
  // The key column is eight wide: "x" takes seven spaces where "C-\" takes five.
  lines[20] = "\r    x       Send command character to current process";
  print_help();
  EXPECT_EQ(fake::state.tty_writes, framed(lines));
}

TEST_F(HelpTest, UwScreenNamesWindowsByDigitsAndDropsTheClearingLine) {
  uw = 1;
  NPROC = 7;
  first_name = '1';
  last_name = '7';
  CTLCHAR = -1;
  std::strcpy(ctlchar_str, "---");
  add_process(0, '1', true);
  uwLastWin = 0;  // its window is selected already: the lines go out unframed
  std::vector<std::string> lines = kDefaultLines;
  lines[0] = "VORN commands are preceded by ---.  The commands are:";
  lines[4] = "\r    1       Switch to process 1 (similarly for 1 thru 7)";
  lines[6] = "\r    C-n 1   Create new process 1 as a subprocess";
  lines[7] = "\r    C-t 1   Create process 1 at top level ";
  lines[20] = "\r    ---     Send command character to current process";
  // Erased last, because the indexes 6, 7 and 20 above count in the full list.
  lines.erase(lines.begin() + 5);
  print_help();
  EXPECT_EQ(fake::state.tty_writes, framed(lines));
  // The default 22 lines less the clearing one.
  EXPECT_EQ(fake::state.tty_writes.size(), 21u);
}

}  // namespace
}  // namespace vorn
