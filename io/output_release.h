// The one place a slot's output reaches the screen: saved output first, then
// the chunk in the read buffer; then the processes' switch requests (also
// once the job table has changed); then the slot's next read.
#pragma once

#include <cstdint>

namespace vorn {

extern uint8_t super_ac_mode;  // access mode of the request lookups (supervisor)

// Takes a process's request to move the terminal to process `letter` and type
// `text` there. The switch is made above the I/O paths, and it releases the
// output of the process it arrives at through term_out again.
using SwitchRequestSink = void (*)(char letter, const char* text);

// Where term_out hands the switch requests it finds (none: they are dropped).
void set_switch_request_sink(SwitchRequestSink sink);

// Shows what the slot has to show, hands a switch request up, keeps it reading.
void term_out(int slot);

// The same for a slot coming back on the screen with --screens, under
// `message_rows` rows of messages: its last screen drawn from its newest
// output in place of what it saved.
void screen_out(int slot, int message_rows);

// No job table change asked for, no output shown yet: the start state, for tests.
void reset_output_release();

struct StateSection;
extern const StateSection output_release_state;  // the output release's part of a handed-over run

}  // namespace vorn
