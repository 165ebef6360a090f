// The help screen.
#pragma once

namespace vorn {

// Writes the list of commands, a line at a time.
void print_help();

}  // namespace vorn
