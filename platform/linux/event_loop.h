// The one event loop of the program: queued completion routines run one at a
// time, then the loop waits in poll for whatever the platform's parts watch.
// It runs only inside the main line's waits (sys_hiber).
#pragma once

#include <poll.h>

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

// Runs queued routines and waits for events until sys_wake (or the timer).
void run_until_woken();

}  // namespace vorn::linux_platform
