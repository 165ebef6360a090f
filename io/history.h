// Kept output: every chunk read from a process also goes into its history,
// the newest HISTORY_SIZE bytes, so `vorn history` and the view key can show
// what scrolled away, whatever the slot's output mode did with it.
#pragma once

namespace vorn {

// The slot's new process starts with an empty history.
void start_history(int slot);

// Keeps a chunk of the slot's output; a history that cannot be written is
// said once in one line.
void keep_output(int slot, const unsigned char* data, int count);

// Whether the slot's history holds its output: started, and never failed a
// write since.
bool keeps_history(int slot);

// The slot's process has ended: its history goes with it.
void end_history(int slot);

// No write failure said yet, for tests.
void reset_history();

struct StateSection;
extern const StateSection history_state;  // the histories' part of a handed-over run (their files are the platform's)

}  // namespace vorn
