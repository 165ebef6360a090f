// Per-process log files: prefix + letter + ".LOG", the raw bytes of every
// chunk read from the process.
#pragma once

namespace vorn {

// Logging on for the slot; creates its log file unless one is open.
void start_logging(int slot);

// Closes the slot's log file, if one is open, and forgets it.
void stop_logging(int slot);

}  // namespace vorn
