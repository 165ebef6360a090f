// The processes named on the command line, started once at launch.
#pragma once

namespace vorn {

extern char stuff_buf[256];  // the text typed into the process being started

// Starts the START_PROCESS list with its OUTPUT_FLAGS and STUFF_STRING values,
// leaves the user in the last one started, then posts every first read.
int start_up();

struct StateSection;
extern const StateSection initial_processes_state;  // the initial processes' part of a handed-over run

}  // namespace vorn
