// Taking over the user's terminal at start and on each later attach; its
// channel, mailbox and characteristics live with the terminal writer.
#pragma once

namespace vorn {

// Takes the terminal over: no echo, control characters passed through, flow
// control only when asked for, broadcasts to the mailbox when intercepted.
void get_tt_info();

// Senses the terminal's characteristics, saves them and sets the program's:
// the second half of get_tt_info, also done for each terminal attached later.
void take_tt();

}  // namespace vorn
