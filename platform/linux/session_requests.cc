// The session's program serves the session commands: each connection's
// first message says what it wants (attach, list, history, end), and one
// that says nothing in time is closed.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "platform/history_file.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/session_server.h"
#include "platform/linux/session_wire.h"

namespace vorn::linux_platform::server_side {
namespace {

// The session's own pseudo-terminals cannot be its terminal: it would read
// its own output as typing, for ever.
bool own_pseudo_terminal(int fd) {
  char device[64];
  return terminal_device_of(fd, device, sizeof device) && pseudo_terminal_named(device) != 0;
}

// A terminal the session can both read and write; `why` says what is wrong
// with one it cannot.
bool usable_terminal(int fd, char* why, size_t size) {
  if ((fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR) return true;
  std::snprintf(why, size, "vorn: this terminal was not opened for reading and writing; attach refused");
  return false;
}

void serve_list(int* conn) {
  char processes[96] = "";
  if (server.routines.describe != nullptr) server.routines.describe(processes, sizeof processes);
  char when[32];
  tm local{};
  localtime_r(&server.started, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  char text[sizeof Wire{}.text];
  std::snprintf(text, sizeof text, "%-16s %-9s started %s  %s", server.name,
                server.client >= 0 ? "attached" : "detached", when, processes);
  answer(conn, message(kListed, 0, text));
}

// The history file goes to the command, which reads it itself.
void serve_history(int* conn, int32_t letter) {
  Status status = SS_NONEXPR;
  int file = letter > 0 && letter < 128 ? open_history_file(static_cast<char>(letter), &status) : -1;
  send_message(*conn, message(kKept, static_cast<int32_t>(status)), file);
  close_fd(&file);
  let_go(conn);
}

// A new attach request: its terminal waits for the attach routine, in place
// of any that waited before.
void take_attach_request(int* conn, int terminal) {
  if (server.waiting >= 0) {
    send_message(server.waiting, message(kDetached, 0, "[Another terminal attached first]"));
    let_go(&server.waiting);
    close_fd(&server.waiting_terminal);
  }
  server.waiting = *conn;
  server.waiting_terminal = terminal;
  *conn = -1;
  if (!server.starting) queue_ast(server.routines.attach, 0);
}

// `terminal` is the descriptor that came with the request (-1: none); the
// request owns it.
void serve_attach(int* conn, int terminal) {
  char why[160];
  if (terminal < 0 || !isatty(terminal)) {
    close_fd(&terminal);
    refuse(conn, "vorn: an attach request must bring a terminal of its own");
  } else if (own_pseudo_terminal(terminal)) {
    close_fd(&terminal);
    std::snprintf(why, sizeof why,
                  "vorn: this terminal is one of session %s's own; attach from another", server.name);
    refuse(conn, why);
  } else if (!usable_terminal(terminal, why, sizeof why)) {
    close_fd(&terminal);
    refuse(conn, why);
  } else {
    // Never blocking, as the program's own terminal is: waits go through the loop.
    fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
    take_attach_request(conn, terminal);
  }
}

// The end command waits to hear the session's exit status; the session ends
// once, however many ask.
void serve_end(int* conn) {
  int* slot = std::find(server.enders, server.enders + kMaxPending, -1);
  if (slot == server.enders + kMaxPending) {
    refuse(conn, "vorn: the session is busy; try again");
    return;
  }
  send_message(*conn, message(kTaken));
  *slot = *conn;
  *conn = -1;
  if (!server.ending) queue_ast(server.routines.end, 0);
  server.ending = true;
}

// Whether the command at the other end of `conn` has closed it.
bool hung_up(int conn) {
  pollfd p{conn, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

}  // namespace

// The first message of a connection says what it wants.
void first_message(int* conn) {
  Wire w;
  ssize_t size = 0;
  int fd = -1;
  Got got = receive_message(*conn, &w, &size, &fd);
  // A command that gave up waiting (it said the session was not answering)
  // is gone: its request, still queued, is not served.
  if (got == Got::kMessage && hung_up(*conn)) got = Got::kEnd;
  switch (got) {
    case Got::kNothing: return;
    case Got::kEnd:
      close_fd(&fd);
      close_fd(conn);
      return;
    case Got::kMalformed: {
      char why[96];
      std::snprintf(why, sizeof why, "vorn: malformed request (%zd bytes) refused", size);
      refuse(conn, why);
      return;
    }
    case Got::kMessage: break;
  }
  switch (w.kind) {
    case kAttach: serve_attach(conn, fd); return;
    case kList: serve_list(conn); break;
    case kHistory: serve_history(conn, w.value); break;
    case kEnd: serve_end(conn); break;
    default: refuse(conn, "vorn: unknown request refused"); break;
  }
  close_fd(&fd);
}

void refuse_ended(int conn) {
  char why[128];
  std::snprintf(why, sizeof why, "vorn: session %s has ended", server.name);
  send_message(conn, message(kRefused, 0, why));
}

// At the end, to a command whose request was not served yet: an end command
// learns that the session ended, any other that it has.
void last_answer(int conn, int exit_code) {
  Wire w;
  ssize_t size;
  int fd;
  Got got = receive_message(conn, &w, &size, &fd);
  close_fd(&fd);
  drain(conn);
  if (got == Got::kMessage && w.kind == kEnd)
    send_message(conn, message(kEnded, exit_code));
  else
    refuse_ended(conn);
}

void accept_connections() {
  for (;;) {
    int conn = accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (conn < 0) return;
    if (!own_user(conn)) {
      char why[128];
      std::snprintf(why, sizeof why, "vorn: session %s belongs to another user", server.name);
      refuse(&conn, why);
      continue;
    }
    int* slot = std::find(server.pending, server.pending + kMaxPending, -1);
    if (slot == server.pending + kMaxPending) {
      refuse(&conn, "vorn: the session is busy; try again");
      continue;
    }
    *slot = conn;
    server.pending_since[slot - server.pending] = clock_milliseconds();
  }
}

// A connection that says nothing would hold its slot for good: its time is
// up after kRequestWait.
void close_idle_connections() {
  uint64_t expirations;
  while (read(server.idle_timer, &expirations, sizeof expirations) > 0) {
  }
  int64_t now = clock_milliseconds();
  for (int i = 0; i < kMaxPending; ++i) {
    if (server.pending[i] < 0 || now < server.pending_since[i] + kRequestWait) continue;
    send_message(server.pending[i], message(kRefused, 0, "vorn: no request came in time; closed"));
    close_fd(&server.pending[i]);
  }
}

// Sets the idle timer for the earliest pending connection; false when none waits.
bool arm_idle_timer() {
  int64_t earliest = -1;
  for (int i = 0; i < kMaxPending; ++i)
    if (server.pending[i] >= 0 && (earliest < 0 || server.pending_since[i] < earliest))
      earliest = server.pending_since[i];
  if (earliest < 0 || server.idle_timer < 0) return false;
  int64_t at = earliest + kRequestWait;
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(at / 1000);
  when.it_value.tv_nsec = static_cast<long>(at % 1000) * 1000000;
  return timerfd_settime(server.idle_timer, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}

}  // namespace vorn::linux_platform::server_side
