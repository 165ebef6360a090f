// Command mode: one line read at "Cmd>" setting emit strings and save-print
// lengths.
#pragma once

namespace vorn {

extern char cmdlin[128];  // the line read

// Prompts, reads one line, carries out its one-letter command.
void cmdmode(int cur);

// The line buffer emptied, for tests.
void reset_command_mode();

struct StateSection;
extern const StateSection command_mode_state;  // command mode's part of a handed-over run

}  // namespace vorn
