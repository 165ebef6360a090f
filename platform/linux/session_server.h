// A session's program, the server side, as its three files share it: the
// server's state and its connection table (session_server.cc, which also
// serves the attached terminal and the loop), the requests of the session
// commands (session_requests.cc) and the start of a session
// (session_start.cc).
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

// What a connection to the session's socket is to the session.
enum class Held : uint8_t {
  kFree,     // the slot holds no connection
  kPending,  // accepted; it has not said yet what it wants
  kClient,   // the attach command of the attached terminal
  kWaiting,  // an attach command whose terminal waits to be taken
  kEnder,    // an end command, told when the session has ended
  kClosing,  // told its last; let go once the command has hung up
  kUpgrading,  // an upgrade command, told by the program that goes on
};

// One connection: its descriptor, what it is, since when (clock_milliseconds()
// of its accept) and, for an attach request, the terminal it brought.
struct Connection {
  int fd = -1;
  Held held = Held::kFree;
  int64_t since = 0;
  int terminal = -1;
};

// Room for as many of each kind as are held at once, the one client and the
// one waiting attach.
constexpr int kMaxConnections = 3 * kMaxPending + 2;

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
  Connection connections[kMaxConnections];
  bool ending = false;      // the end routine is queued
};

extern Server server;  // the session this program is

// ------------------------------------------- connections (session_server.cc)

// The connection held as `held` (the first one, for the kinds held many at
// once), or null when there is none.
Connection* held_as(Held held);

// How many connections are held as `held`.
int count_held(Held held);

// Takes `fd` into the table as `held`; null (and `fd` left to the caller)
// when kMaxPending of that kind are held already.
Connection* hold(int fd, Held held);

// Closes the connection (and a terminal it brought) and frees its slot.
void release(Connection& conn);

// Reads and drops what the command has sent; true once it has hung up.
bool drain(int fd);

// After the last message to a command, the connection is let go once the
// command has hung up.
void let_go(Connection& conn);

// Sends `last` and lets the connection go.
void answer(Connection& conn, const Wire& last);

// Refuses the request with the line `why`.
void refuse(Connection& conn, const char* why);

// The connection's peer is the session's own user.
bool own_user(int fd);

// Standard input, output and error go to the terminal `fd`.
void point_standard_streams(int fd);

// The loop's part: the session's descriptors to wait on, and what came.
int collect(pollfd* fds, int room);
void dispatch(const pollfd* fds, int count);

// --------------------------------------------- requests (session_requests.cc)

// Takes every connection waiting on the listener, of the own user only;
// another user's is refused and closed.
void accept_connections();

// Serves the first message of a pending connection: what it wants.
void first_message(Connection& conn);

// Closes the pending connections whose time to ask is up, and has the loop
// look again when the next one's is; from the loop's collect.
void time_out_idle_connections();

// Tells a command that the session has ended.
void refuse_ended(int fd);

// At the end, to a command whose request was not served yet.
void last_answer(int fd, int exit_code);

}  // namespace vorn::linux_platform::server_side
