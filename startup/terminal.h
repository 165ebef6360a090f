// The user's terminal: its channel and mailbox, the characteristics found at
// start (given back at exit) and those the program runs with.
#pragma once

#include "platform/platform.h"

namespace vorn {

extern Channel TT_CHN;       // the terminal: keyboard reads, screen writes
extern Channel TT_MB_CHN;    // its broadcast mailbox
extern TermChars TT_SAV_CHR; // characteristics as found at start
extern TermChars TT_CHR;     // characteristics as set by the program

// Takes the terminal over: no echo, control characters passed through, flow
// control only when asked for, broadcasts to the mailbox when intercepted.
void get_tt_info();

// Senses the terminal's characteristics, saves them and sets the program's:
// the second half of get_tt_info, also done for each terminal attached later.
void take_tt();

}  // namespace vorn
