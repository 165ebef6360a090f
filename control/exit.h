// Taking things down: one slot when its process has ended, and everything
// when the program exits.
#pragma once

#include <cstdint>

namespace vorn {

extern int32_t QUIT_IN_PROGRESS;  // the exit handler has started
extern char ovorn_id;             // VORN$ID found at start (the letter we run in), or 0; put back at exit

// A slot's process has ended (or failed to start): give the slot back.
void comp_srv(int slot);

// The exit handler: deletes every pseudo-terminal, gives the terminal back
// its saved characteristics, prints the closing line.
void quit();

// The exit handler not yet run, no VORN$ID to put back, for tests.
void reset_exit_state();

struct StateSection;
extern const StateSection exit_state;  // the exit's part of a handed-over run

}  // namespace vorn
