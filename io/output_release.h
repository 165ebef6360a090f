// The one place a slot's output reaches the screen: saved output first, then
// the chunk in the read buffer; then the processes' switch requests; then the
// slot's next read.
#pragma once

#include <cstdint>

namespace vorn {

extern uint8_t super_ac_mode;  // access mode of the request lookups (supervisor)

// Shows what the slot has to show, acts on a switch request, keeps it reading.
// Calls mov_to for a switch request, and mov_to calls it to release output.
void term_out(int slot);

// The same for a slot coming back on the screen with --screens, under
// `message_rows` rows of messages: its last screen drawn from its newest
// output in place of what it saved.
void screen_out(int slot, int message_rows);

}  // namespace vorn
