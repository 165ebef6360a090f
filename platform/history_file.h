// Kept output: each process's history, the newest bytes it printed up to a
// size chosen when it starts, in a file of the job table that only the user
// can read, removed with the process. The file is a ring behind a small
// header that says how much was ever written, so a reader finds the oldest
// byte kept without asking the program.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

constexpr Status SS_ENDOFFILE = 0x870;  // a history's file was made shorter under it

// Starts the history of the process `letter` in `slot`: its newest `size`
// bytes are kept (0: none; its file is then empty and takes no room, and
// says only that the process exists).
// Fails when there is no job table to keep it in.
Status history_start(int slot, char letter, uint64_t size);

// Adds `count` bytes of the slot's output; readers see them at once. A
// history that could not be made or written stops growing: it keeps what it
// held, its file says why for readers, and the failure is returned once, by
// the next call. A file made shorter by someone else is such a failure too.
Status history_add(int slot, const void* data, int count);

// The slot's history ends: its file is removed.
void history_end(int slot);

// A file of the slot's history, oldest byte first, read from its start and
// already unlinked (for a pager); -1 when there is none or it holds nothing
// since it stopped growing.
int history_snapshot(int slot);

// What a copy of a history found, besides its bytes.
struct KeptHistory {
  uint64_t size = 0;    // the bytes the process keeps at most (0: none)
  uint64_t copied = 0;  // the bytes written out
  Status stopped = 0;   // why the history stopped growing; 0 while it grows
};

// Writes the kept output of process `letter` to `out_fd`, oldest byte first,
// from the run whose job table VORN_JOB names, or, with `session` given, from
// that session's program: a stretch of the output with no gap, whatever the
// process prints meanwhile. SS_NOLOGNAM: no program to ask; SS_NOLOGTAB: the
// program VORN_JOB names has ended; SS_NOSUCHFILE: its job table was removed
// while it runs; SS_NONEXPR: it has no process `letter`.
Status history_copy_out(const char* session, char letter, int out_fd, KeptHistory* kept);

}  // namespace vorn
