// A session's program, the server side, as its three files share it: the
// server's state (session_server.cc, which also serves the attached
// terminal and the loop), the requests of the session commands
// (session_requests.cc) and the start of a session (session_start.cc).
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <ctime>

#include "platform/linux/session_wire.h"
#include "platform/session.h"

namespace vorn::linux_platform::server_side {

constexpr int kMaxPending = 8;          // connections of each kind held at once
constexpr int64_t kRequestWait = 2000;  // ms a new connection has to say what it wants

struct Server {
  bool running = false;
  bool starting = false;    // the first terminal is being handed over
  pid_t owner = 0;
  char name[kSessionNameMax + 1] = "";
  sockaddr_un addr{};
  int listener = -1;
  SessionRoutines routines{};
  time_t started = 0;
  int first_terminal = -1;  // handed over at start, until lib_asn_wth_mbx takes it
  int client = -1;          // the attach command of the attached terminal
  int waiting = -1;         // an attach command whose terminal waits to be taken
  int waiting_terminal = -1;
  int pending[kMaxPending] = {-1, -1, -1, -1, -1, -1, -1, -1};  // not yet said what they want
  int64_t pending_since[kMaxPending] = {};  // clock_milliseconds() of each one's accept
  int idle_timer = -1;      // a timerfd: the earliest pending connection's time is up
  int closing[kMaxPending] = {-1, -1, -1, -1, -1, -1, -1, -1};  // told the last, not yet gone
  int enders[kMaxPending] = {-1, -1, -1, -1, -1, -1, -1, -1};   // end commands, told at the end
  bool ending = false;      // the end routine is queued
};

extern Server server;  // the session this program is

// ------------------------------------------- connections (session_server.cc)

// Reads and drops what the command has sent; true once it has hung up.
bool drain(int conn);

// After the last message to a command, the connection is let go once the
// command has hung up.
void let_go(int* conn);

// Sends `last` and lets the connection go.
void answer(int* conn, const Wire& last);

// Refuses the request with the line `why`.
void refuse(int* conn, const char* why);

// The connection's peer is the session's own user.
bool own_user(int conn);

// Standard input, output and error go to the terminal `fd`.
void point_standard_streams(int fd);

// The loop's part: the session's descriptors to wait on, and what came.
int collect(pollfd* fds, int room);
void dispatch(const pollfd* fds, int count);

// --------------------------------------------- requests (session_requests.cc)

// Takes every connection waiting on the listener, of the own user only.
void accept_connections();

// Serves the first message of a pending connection: what it wants.
void first_message(int* conn);

// Closes the pending connections whose time to ask is up.
void close_idle_connections();

// Sets the idle timer for the earliest pending connection; false when none waits.
bool arm_idle_timer();

// Tells a command that the session has ended.
void refuse_ended(int conn);

// At the end, to a command whose request was not served yet.
void last_answer(int conn, int exit_code);

}  // namespace vorn::linux_platform::server_side
