// Reading each process's output a chunk at a time and deciding, by the
// slot's output mode, whether it is shown, saved, discarded or held back.
#pragma once

namespace vorn {

// Posts the first read of a newly started process (and, for a top-level
// process, types the carriage return that starts its login).
void post_pty_reads(int slot);

// Completion routine of every pseudo-terminal read.
void py_srv(int slot);

// Buffer-mode slots held by a full save area read on, keeping the newest
// output there, as they do from now on while the run runs on.
void run_on_held_areas();

// Posts one read for the slot into its read buffer; a failure is signalled.
void queue_pty_read(int slot);

struct StateSection;
extern const StateSection output_reader_state;  // the output reader's routines in a handed-over run

}  // namespace vorn
