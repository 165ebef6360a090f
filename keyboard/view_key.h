// The view key: the current process's kept output in the user's pager, on
// the user's terminal; when the pager ends, the process is switched to again.
#pragma once

namespace vorn {

// The command key. In UW mode, where a pager would break the protocol
// stream, and with no process current, it only rings the bell.
void view_key(int cur, unsigned char key);

// The pager has ended (its argument: the letter of the process viewed).
void pager_srv(int letter);

}  // namespace vorn
