// A session's program, the server side: it listens on its socket in the
// user's private runtime directory, serves the attached terminal's command
// and gives the terminal up on detach or at the end. The requests of the
// session commands are session_requests.cc; the start, session_start.cc.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/session_server.h"
#include "platform/linux/session_wire.h"
#include "platform/linux/terminal.h"
#include "platform/session.h"
#include "state/program_state.h"

namespace vorn {
namespace linux_platform {
namespace server_side {

Server server;

// ------------------------------------------------------------ connections

bool drain(int conn) {
  for (;;) {
    Wire w;
    ssize_t size;
    int fd;
    Got got = receive_message(conn, &w, &size, &fd);
    close_fd(&fd);
    if (got == Got::kNothing) return false;
    if (got == Got::kEnd) return true;
  }
}

// After the last message to a command: the connection stays until the
// command has hung up, since closing it with the command's own messages
// unread would reset it and lose that last message.
void let_go(int* conn) {
  if (*conn < 0) return;
  drain(*conn);
  shutdown(*conn, SHUT_WR);
  int* slot = std::find(server.closing, server.closing + kMaxPending, -1);
  if (slot == server.closing + kMaxPending) {
    close_fd(conn);
    return;
  }
  *slot = *conn;
  *conn = -1;
}

void answer(int* conn, const Wire& last) {
  send_message(*conn, last);
  let_go(conn);
}

void refuse(int* conn, const char* why) { answer(conn, message(kRefused, 0, why)); }

bool own_user(int conn) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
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
void client_message() {
  Wire w;
  ssize_t size = 0;
  int fd = -1;
  switch (receive_message(server.client, &w, &size, &fd)) {
    case Got::kNothing: return;
    case Got::kEnd:
      // The command is gone (killed): the terminal belongs to its shell again.
      close_fd(&server.client);
      queue_ast(server.routines.hangup, 0);
      return;
    case Got::kMalformed:
      send_message(server.client, message(kRefused, 0, "vorn: malformed message ignored"));
      return;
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
void waiting_message() {
  Wire w;
  ssize_t size;
  int extra;
  if (receive_message(server.waiting, &w, &size, &extra) == Got::kEnd) {
    close_fd(&server.waiting);
    close_fd(&server.waiting_terminal);
  }
  close_fd(&extra);
}

}  // namespace

// ---------------------------------------------------------------- the loop

namespace server_side {

int collect(pollfd* fds, int room) {
  int n = 0;
  auto add = [&](int fd) {
    if (fd >= 0 && n < room) fds[n++] = pollfd{fd, POLLIN, 0};
  };
  add(server.listener);
  if (arm_idle_timer()) add(server.idle_timer);
  add(server.client);
  add(server.waiting);
  for (int fd : server.pending) add(fd);
  for (int fd : server.closing) add(fd);
  for (int fd : server.enders) add(fd);
  return n;
}

void dispatch(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    int fd = fds[i].fd;
    if (fd == server.listener) {
      accept_connections();
    } else if (fd == server.idle_timer) {
      close_idle_connections();
    } else if (fd == server.client) {
      client_message();
    } else if (fd == server.waiting) {
      waiting_message();
    } else {
      for (int& conn : server.pending)
        if (conn == fd) first_message(&conn);
      for (int& conn : server.closing)
        if (conn == fd && drain(conn)) close_fd(&conn);
      for (int& conn : server.enders)
        if (conn == fd && drain(conn)) close_fd(&conn);  // gone; the end goes on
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
  if (server.client >= 0) {
    drain(server.client);
    send_message(server.client, message(kEnded, exit_code));
  }
  if (server.waiting >= 0) {
    drain(server.waiting);
    refuse_ended(server.waiting);
  }
  for (int conn : server.enders) {
    if (conn < 0) continue;
    drain(conn);
    send_message(conn, message(kEnded, exit_code));
  }
  for (int conn : server.pending)
    if (conn >= 0) last_answer(conn, exit_code);
  // Those still in the listen queue would be reset with it, without a word.
  for (int conn; (conn = accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
    if (own_user(conn)) last_answer(conn, exit_code);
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
  if (server.client >= 0) {
    send_message(server.client, message(kDetached, 0, why));
    let_go(&server.client);
  }
  drop_terminal();
  streams_to_nowhere();
  return SS_NORMAL;
}

bool session_terminal_waiting() { return server.waiting_terminal >= 0; }

Status session_take() {
  if (server.waiting_terminal < 0) return SS_IVCHAN;
  point_standard_streams(server.waiting_terminal);
  take_terminal(server.waiting_terminal);
  server.waiting_terminal = -1;
  server.client = server.waiting;
  server.waiting = -1;
  return SS_NORMAL;
}

}  // namespace vorn
