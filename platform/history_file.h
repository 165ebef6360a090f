// Kept output: each process's history, the newest bytes it printed up to a
// size chosen when it starts, in a file of the job table that only the user
// can read, removed with the process. The file is a ring behind a small
// header that says how much was ever written, so a reader finds the oldest
// byte kept without asking the program.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

// Starts the history of the process `letter` in `slot`: its newest `size`
// bytes are kept (0: none; its file is then empty and takes no room, and
// says only that the process exists).
// Fails when there is no job table to keep it in.
Status history_start(int slot, char letter, uint64_t size);

// Adds `count` bytes of the slot's output; readers see them at once. A
// history that could not be made or written keeps nothing more, and its
// failure is returned once, by the next call.
Status history_add(int slot, const void* data, int count);

// The slot's history ends: its file is removed.
void history_end(int slot);

// A file of the slot's history, oldest byte first, read from its start and
// already unlinked (for a pager); -1 when there is none.
int history_snapshot(int slot);

// Writes the kept output of process `letter` to `out_fd`, oldest byte first,
// from the run whose job table VORN_JOB names, or, with `session` given, from
// that session's program. SS_NOLOGNAM: no program to ask; SS_NOLOGTAB: the
// program VORN_JOB names has ended; SS_NONEXPR: it has no process `letter`. *size is the size the process keeps (0: none).
Status history_copy_out(const char* session, char letter, int out_fd, uint64_t* size);

}  // namespace vorn
