// The one-line list of live processes on the bottom line.
#pragma once

namespace vorn {

// Writes "[Processes: ...]" or "[No processes]".
void diag();

// The entries of that list, " Ab* Bp-", into `out`; empty when none is alive.
void process_entries(char* out, int size);

}  // namespace vorn
