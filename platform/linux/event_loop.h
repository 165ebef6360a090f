// The one event loop of the program: queued completion routines run one at a
// time, then the loop waits in poll for whatever the platform's parts watch.
// It runs only inside the main line's waits (sys_hiber). Every wait of the
// platform, the loop's own and those of waited calls, goes through
// wait_serving_signals, so a signal is served whatever the program waits for.
#pragma once

#include <poll.h>

#include <cstdint>

#include "platform/platform.h"

namespace vorn::linux_platform {

// Queues a completion routine; it runs from the loop, after those queued before.
void queue_ast(Ast ast, int astprm);

// A part of the platform that waits on descriptors: `collect` adds its
// pollfds (at most `room`) and returns how many; `dispatch` is handed back
// the same entries with their revents filled in.
struct Poller {
  int (*collect)(pollfd* fds, int room);
  void (*dispatch)(const pollfd* fds, int count);
};
void add_poller(Poller poller);

// From a poller's collect: the wait that follows ends by `when`
// (clock_milliseconds) at the latest, so that what it left out this time,
// without a descriptor to wake it, gets its turn.
void look_again_by(int64_t when);

// Runs queued routines and waits for events until sys_wake (or the timer).
void run_until_woken();

// The main line's wait for descriptor `fd` to become readable (or hung up):
// routines run and events are served meanwhile, and a wake is left for the
// next sys_hiber.
void run_until_readable(int fd);

// The program's one way to block: waits up to `timeout_ms` (-1: no limit) for
// the events asked in `fds` (at most kMaxWaited) and serves every signal that
// comes in meanwhile; a terminating one ends the program from in here.
// Returns how many of `fds` are ready (0: timeout, or only a signal came), or
// -1 at once when waits have come to their end (end_waits_by).
constexpr int kMaxWaited = 64;
int wait_serving_signals(pollfd* fds, int count, int timeout_ms);

// From `when` (clock_milliseconds) on, no wait blocks any more: the program
// is ending and what it still has to say must not hold it up. An earlier
// time given later wins.
void end_waits_by(int64_t when);

// From the outermost loop, at each moment when no routine is queued and the
// loop is about to wait: `hook` runs (null: nothing does).
void set_quiet_moment(void (*hook)());

}  // namespace vorn::linux_platform
