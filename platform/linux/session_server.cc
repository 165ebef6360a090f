// A session's program, the server side: it listens on its socket in the
// user's private runtime directory, keeps every connection in one table,
// serves the attached terminal's command and gives the terminal up on
// detach or at the end. The requests of the
// session commands are session_requests.cc; the start, session_start.cc.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/session_server.h"
#include "platform/linux/session_wire.h"
#include "platform/linux/terminal.h"
#include "platform/program_state.h"
#include "platform/session.h"
#include "platform/timers.h"

namespace vorn {
namespace linux_platform {
namespace server_side {

Server server;

// ------------------------------------------------------------ connections

Connection* held_as(Held held) {
  for (Connection& conn : server.connections)
    if (conn.held == held) return &conn;
  return nullptr;
}

int count_held(Held held) {
  int n = 0;
  for (const Connection& conn : server.connections) n += conn.held == held ? 1 : 0;
  return n;
}

Connection* hold(int fd, Held held) {
  bool one_only = held == Held::kClient || held == Held::kWaiting;
  if (!one_only && count_held(held) >= kMaxPending) return nullptr;
  Connection* slot = held_as(Held::kFree);
  if (slot != nullptr) *slot = Connection{fd, held, clock_milliseconds(), -1};
  return slot;
}

void release(Connection& conn) {
  close_fd(&conn.fd);
  close_fd(&conn.terminal);
  conn = Connection{};
}

bool drain(int fd) {
  for (;;) {
    Wire w;
    ssize_t size;
    int extra;
    Got got = receive_message(fd, &w, &size, &extra);
    close_fd(&extra);
    if (got == Got::kNothing) return false;
    if (got == Got::kEnd) return true;
  }
}

// After the last message to a command: the connection stays until the
// command has hung up, since closing it with the command's own messages
// unread would reset it and lose that last message.
void let_go(Connection& conn) {
  if (conn.held == Held::kFree) return;
  drain(conn.fd);
  shutdown(conn.fd, SHUT_WR);
  close_fd(&conn.terminal);
  if (conn.held != Held::kClosing && count_held(Held::kClosing) >= kMaxPending) {
    release(conn);
    return;
  }
  conn.held = Held::kClosing;
}

void answer(Connection& conn, const Wire& last) {
  send_message(conn.fd, last);
  let_go(conn);
}

void refuse(Connection& conn, const char* why) { answer(conn, message(kRefused, 0, why)); }

bool own_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// --------------------------------------------------------------- terminals

// What the program prints goes to whoever is attached, or nowhere.
void point_standard_streams(int fd) {
  for (int std_fd = 0; std_fd <= 2; ++std_fd) dup2(fd, std_fd);
}

}  // namespace server_side

namespace {

using namespace server_side;

void streams_to_nowhere() {
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return;
  point_standard_streams(null_fd);
  close(null_fd);
}

// The attached terminal's command: window changes and signals it got.
void client_message(Connection& client) {
  Wire w;
  ssize_t size = 0;
  int fd = -1;
  switch (receive_message(client.fd, &w, &size, &fd)) {
    case Got::kNothing: return;
    case Got::kEnd:
      // The command is gone (killed): the terminal belongs to its shell again.
      release(client);
      queue_ast(server.routines.hangup, 0);
      return;
    case Got::kMalformed:
      send_message(client.fd, message(kRefused, 0, "vorn: malformed message ignored"));
      return;
    case Got::kOtherProtocol:  // attached before an upgrade: its fixed fields say it all
    case Got::kMessage: break;
  }
  close_fd(&fd);
  if (w.kind == kWindow) {
    terminal_window_changed();
  } else if (w.kind == kSignal && (w.value == SIGHUP || w.value == SIGTSTP)) {
    queue_ast(server.routines.hangup, 0);
  } else if (w.kind == kSignal && (w.value == SIGTERM || w.value == SIGINT)) {
    terminate_by_signal(w.value);  // as a plain run ends on it
  }
}

// A waiting command says nothing more; only its going away matters.
void waiting_message(Connection& waiting) {
  Wire w;
  ssize_t size;
  int extra;
  if (receive_message(waiting.fd, &w, &size, &extra) == Got::kEnd) release(waiting);
  close_fd(&extra);
}

Connection* connection_of(int fd) {
  for (Connection& conn : server.connections)
    if (conn.held != Held::kFree && conn.fd == fd) return &conn;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the loop

namespace server_side {

int collect(pollfd* fds, int room) {
  time_out_idle_connections();
  int n = 0;
  auto add = [&](int fd) {
    if (fd >= 0 && n < room) fds[n++] = pollfd{fd, POLLIN, 0};
  };
  add(server.listener);
  for (const Connection& conn : server.connections)
    if (conn.held != Held::kFree) add(conn.fd);
  return n;
}

void dispatch(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == server.listener) {
      accept_connections();
      continue;
    }
    Connection* conn = connection_of(fds[i].fd);
    if (conn == nullptr) continue;
    switch (conn->held) {
      case Held::kPending: first_message(*conn); break;
      case Held::kClient: client_message(*conn); break;
      case Held::kWaiting: waiting_message(*conn); break;
      case Held::kEnder:  // gone; the end goes on
      case Held::kUpgrading:  // gone; the upgrade goes on
      case Held::kClosing:
        if (drain(conn->fd)) release(*conn);
        break;
      case Held::kFree: break;
    }
  }
}

}  // namespace server_side

using namespace server_side;

bool session_running() { return server.running; }

int session_terminal() {
  int fd = server.first_terminal;
  server.first_terminal = -1;
  return fd;
}

void terminal_hung_up() {
  drop_terminal();
  streams_to_nowhere();
  queue_ast(server.routines.hangup, 0);
}

void session_stop_requested() { queue_ast(server.routines.hangup, 0); }

void session_ended(int exit_code) {
  if (!server.running || server.owner != getpid()) return;
  for (Connection& conn : server.connections) {
    switch (conn.held) {
      case Held::kClient:
      case Held::kEnder:
        drain(conn.fd);
        send_message(conn.fd, message(kEnded, exit_code));
        break;
      case Held::kWaiting:
      case Held::kUpgrading:
        drain(conn.fd);
        refuse_ended(conn.fd);
        break;
      case Held::kPending: last_answer(conn.fd, exit_code); break;
      case Held::kClosing:
      case Held::kFree: break;
    }
  }
  // Those still in the listen queue would be reset with it, without a word;
  // another user's is only closed.
  for (int fd; (fd = accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
    if (own_user(fd))
      last_answer(fd, exit_code);
    else
      close(fd);
  }
  unlink(server.addr.sun_path);
  server.running = false;
}

// ---------------------------------------------------------------- the state

namespace {

// The server travels whole but for its routines, which are the new program's
// own (given when it takes the state over).
Server staged;

void write_server(StateWriter& w) {
  Server copy = server;
  copy.routines = SessionRoutines{};
  w.value(copy);
}

bool read_server(StateReader& r) {
  if (!r.value(&staged)) return false;
  if (staged.name[sizeof staged.name - 1] != 0) return r.refuse("a session name without its end");
  if (staged.running && staged.owner != getpid()) return r.refuse("a session of another process");
  return !staged.running || read_fd(r, staged.listener);
}

void apply_server() {
  server = staged;
  if (server.running) add_poller(Poller{collect, dispatch});
}

}  // namespace

const StateSection session_server_state = {
    .name = "session server", .write = write_server, .read = read_server, .apply = apply_server};

}  // namespace linux_platform

using namespace linux_platform;
using namespace linux_platform::server_side;

Status session_detach(const char* why) {
  if (Connection* client = held_as(Held::kClient)) {
    send_message(client->fd, message(kDetached, 0, why));
    let_go(*client);
  }
  drop_terminal();
  streams_to_nowhere();
  return SS_NORMAL;
}

bool session_terminal_waiting() {
  Connection* waiting = held_as(Held::kWaiting);
  return waiting != nullptr && waiting->terminal >= 0;
}

Status session_take() {
  Connection* waiting = held_as(Held::kWaiting);
  if (waiting == nullptr || waiting->terminal < 0) return SS_IVCHAN;
  point_standard_streams(waiting->terminal);
  take_terminal(waiting->terminal);
  waiting->terminal = -1;  // the terminal's now
  waiting->held = Held::kClient;
  return SS_NORMAL;
}

}  // namespace vorn
