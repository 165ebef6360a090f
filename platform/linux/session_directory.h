// Where sessions are found: one socket per session, named by the session, in
// the "sessions" directory of the user's private runtime directory.
#pragma once

#include <sys/un.h>

#include <cstddef>

#include "platform/session.h"

namespace vorn::linux_platform {

// The sessions directory in `out` of `size` bytes, made private on first
// use; false when there is none.
bool sessions_directory(char* out, size_t size);

// The address of session `name`'s socket in `dir`; false when it is too long.
bool socket_path(const char* dir, const char* name, sockaddr_un* addr);

// A session's socket is live (taken), live but with no room for one more
// connection (busy: its program is stopped or does not get round to it),
// dead (no program listens), or not there.
enum class Probe { kLive, kBusy, kDead, kNone };

// Connects to the session at `addr`: its socket in *sock when it is live.
// A full queue is waited on for room at most `wait_ms` (0: not at all), and
// is busy after that. A dead session's socket is removed.
Probe connect_to(const sockaddr_un& addr, int* sock, int wait_ms);

// Live session names in `dir`, at most `room`, sorted; dead ones are cleaned up.
int live_sessions(const char* dir, char (*names)[kSessionNameMax + 1], int room);

}  // namespace vorn::linux_platform
