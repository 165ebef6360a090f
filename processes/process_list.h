// The one-line list of live processes on the bottom line.
#pragma once

namespace vorn {

// Writes "[Processes: ...]" or "[No processes]".
void diag();

}  // namespace vorn
