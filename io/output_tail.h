// The newest output of each process, kept in memory as it is read, enough to
// draw its last screen again when it comes back on the screen; and how much
// it printed while it was not on the screen.
#pragma once

#include <cstdint>

#include "processes/process_table.h"

namespace vorn {

// The most of a process's newest output drawn again: a 200x60 window of
// plain text, with room for the control sequences of a coloured prompt.
constexpr int kTailBytes = 16 * 1024;

extern int64_t AWAY_LEN[kMaxSlots];  // bytes the slot printed while not on the screen

// The slot's new process starts with nothing kept.
void start_tail(int slot);

// Keeps a chunk of the slot's output (with --screens only); `away` when it
// is not shown as it comes.
void keep_tail(int slot, const unsigned char* data, int count, bool away);

// The slot's newest output, up to kTailBytes of it, oldest first, in one run
// of bytes valid until the next keep_tail; *len its length.
const unsigned char* output_tail(int slot, int* len);

struct StateSection;
extern const StateSection output_tail_state;  // the output tails' part of a handed-over run

}  // namespace vorn
