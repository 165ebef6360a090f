// Broadcast messages read from the terminal's mailbox and shown as output of
// the current process.
#pragma once

namespace vorn {

// Completion routine of the mailbox read.
void broadcast_handler(int astprm);

}  // namespace vorn
