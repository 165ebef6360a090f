// Broadcast messages read from the terminal's mailbox and shown as output of
// the current process.
#pragma once

namespace vorn {

// Posts the mailbox read: with broadcast_handler as its completion routine
// while broadcasts are intercepted (BRKTHRU), else never looked at.
void post_mailbox_read();

// Completion routine of the mailbox read: passes the broadcast on to the
// current process's pseudo-terminal, or shows it when no process is current,
// then reads the next one.
void broadcast_handler(int astprm);

}  // namespace vorn
