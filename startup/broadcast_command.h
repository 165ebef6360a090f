// `vorn broadcast [--device=DEV] TEXT`: the sender of broadcasts to the
// user's terminals, from anywhere.
#pragma once

namespace vorn {

// The arguments after "broadcast"; the exit status (kUsageError for a line
// of the wrong shape).
int broadcast_command(const char* const* args, int count);

}  // namespace vorn
