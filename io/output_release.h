// The one place a slot's output reaches the screen: saved output first, then
// the chunk in the read buffer; then the processes' switch requests (also
// once the job table has changed); then the slot's next read.
#pragma once

#include <cstdint>

namespace vorn {

extern uint8_t super_ac_mode;  // access mode of the request lookups (supervisor)

// Shows what the slot has to show, acts on a switch request, keeps it reading.
// Calls mov_to for a switch request, and mov_to calls it to release output.
void term_out(int slot);

// No job table change asked for, no output shown yet: the start state, for tests.
void reset_output_release();

}  // namespace vorn
