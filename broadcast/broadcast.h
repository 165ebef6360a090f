// Broadcast messages read from the terminal's mailbox and shown as output of
// the current process.
#pragma once

#include <cstdint>

namespace vorn {

// Interception needs OPER; start-up finds out whether it may be used.
extern int32_t BRKTHRU;  // the program may use OPER: broadcasts are intercepted
extern int32_t NO_OPER;  // the user lacks OPER by default: it is held only around a send
extern uint64_t PRIVS;   // the OPER mask


// Posts the mailbox read: with broadcast_handler as its completion routine
// while broadcasts are intercepted (BRKTHRU), else never looked at.
void post_mailbox_read();

// Completion routine of the mailbox read: passes the broadcast on to the
// current process's pseudo-terminal, or shows it when no process is current,
// then reads the next one.
void broadcast_handler(int astprm);

// No interception and no OPER known, for tests.
void reset_broadcast_state();

struct StateSection;
extern const StateSection broadcast_state;  // the broadcasts' part of a handed-over run

}  // namespace vorn
