// The terminal lent to the pager: in the user's modes while the pager runs,
// and the program's again when the pager ends, or when it is ended because
// the terminal is given back or moved. While it is lent nothing is shown and
// no process is current.
#pragma once

#include "platform/platform.h"

namespace vorn {

// Starts the pager on `input` to show process `slot`'s kept output, in the
// modes the user had (broadcasts still through the mailbox, which stays as
// it is until the terminal comes back); `done(letter)` runs when the pager
// ends. The terminal stays the program's when it fails.
Status lend_terminal(int input, int slot, Ast done);

// The pager has ended: the terminal is the program's again.
void take_terminal_back();

// Before the terminal is given back or moved (quit, detach, another attach):
// a pager still running is ended, and the process it showed is current
// again, for the next terminal to show.
void end_lending();

}  // namespace vorn
