// The help screen.
#pragma once

namespace vorn {

// Writes the list of commands, a line at a time.
void print_help();

// Each command's help line (key column, then what it does), unframed, in the
// order of the help screen; without `session_keys`, not the lines of the
// keys a session's screen adds.
void for_each_help_line(void (*emit)(const char* line), bool session_keys = true);

}  // namespace vorn
