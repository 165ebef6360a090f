// The session's program serves the session commands: each connection's
// first message says what it wants (attach, list, history, end), and one
// that says nothing in time is closed.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/history_file.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/session_server.h"
#include "platform/linux/session_wire.h"
#include "platform/linux/terminal.h"
#include "platform/timers.h"
#include "platform/upgrade.h"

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

void serve_list(Connection& conn) {
  char processes[96] = "";
  if (server.routines.describe != nullptr) server.routines.describe(processes, sizeof processes);
  char when[32];
  tm local{};
  localtime_r(&server.started, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  char text[sizeof Wire{}.text];
  std::snprintf(text, sizeof text, "%-16s %-9s started %s  VORN %s  %s", server.name,
                held_as(Held::kClient) != nullptr ? "attached" : "detached", when, kProgramVersion,
                processes);
  answer(conn, message(kListed, 0, text));
}

// The history file goes to the command, which reads it itself.
void serve_history(Connection& conn, int32_t letter) {
  Status status = SS_NONEXPR;
  int file = letter > 0 && letter < 128 ? open_history_file(static_cast<char>(letter), &status) : -1;
  send_message(conn.fd, message(kKept, static_cast<int32_t>(status)), file);
  close_fd(&file);
  let_go(conn);
}

// A new attach request: its terminal waits for the attach routine, in place
// of any that waited before.
void take_attach_request(Connection& conn, int terminal) {
  if (Connection* before = held_as(Held::kWaiting)) {
    send_message(before->fd, message(kDetached, 0, "[Another terminal attached first]"));
    let_go(*before);
  }
  send_message(conn.fd, message(kTaken));
  conn.held = Held::kWaiting;
  conn.terminal = terminal;
  if (!server.starting) queue_ast(server.routines.attach, 0);
}

// `terminal` is the descriptor that came with the request (-1: none); the
// request owns it.
void serve_attach(Connection& conn, int terminal) {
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

// The end command hears that its request is taken, then waits to hear the
// session's exit status; the session ends once, however many ask.
void serve_end(Connection& conn) {
  if (count_held(Held::kEnder) >= kMaxPending) {
    refuse(conn, "vorn: the session is busy; try again");
    return;
  }
  send_message(conn.fd, message(kTaken));
  conn.held = Held::kEnder;
  if (!server.ending) queue_ast(server.routines.end, 0);
  server.ending = true;
}

// Whether the command at the other end of `fd` has closed it.
bool hung_up(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

// Refuses a connection that is not taken into the table: it is held only
// until its command has read the refusal, if there is room for that.
void turn_away(int fd, const char* why) {
  Connection* conn = hold(fd, Held::kClosing);
  if (conn != nullptr) {
    refuse(*conn, why);
    return;
  }
  send_message(fd, message(kRefused, 0, why));
  close(fd);
}

}  // namespace

// The first message of a connection says what it wants.
void first_message(Connection& conn) {
  Wire w;
  ssize_t size = 0;
  int fd = -1;
  Got got = receive_message(conn.fd, &w, &size, &fd);
  // A command that gave up waiting (it said the session was not answering)
  // is gone: its request, still queued, is not served.
  if (got == Got::kMessage && hung_up(conn.fd)) got = Got::kEnd;
  switch (got) {
    case Got::kNothing: return;
    case Got::kEnd:
      close_fd(&fd);
      release(conn);
      return;
    case Got::kMalformed: {
      char why[96];
      std::snprintf(why, sizeof why, "vorn: malformed request (%zd bytes) refused", size);
      refuse(conn, why);
      return;
    }
    case Got::kOtherProtocol:
      // Any build may move a session to itself; nothing else is spoken across protocols.
      if (w.kind == kUpgrade) {
        upgrade_requested(fd, conn);
      } else {
        close_fd(&fd);
        answer(conn, message(kOtherVersion, kProtocolVersion, kProgramVersion));
      }
      return;
    case Got::kMessage: break;
  }
  switch (w.kind) {
    case kAttach: serve_attach(conn, fd); return;
    case kUpgrade: upgrade_requested(fd, conn); return;
    case kList: serve_list(conn); break;
    case kHistory: serve_history(conn, w.value); break;
    case kEnd: serve_end(conn); break;
    default: refuse(conn, "vorn: unknown request refused"); break;
  }
  close_fd(&fd);
}

void refuse_ended(int fd) {
  char why[128];
  std::snprintf(why, sizeof why, "vorn: session %s has ended", server.name);
  send_message(fd, message(kRefused, 0, why));
}

// At the end, to a command whose request was not served yet: an end command
// learns that the session ended, any other that it has.
void last_answer(int fd, int exit_code) {
  Wire w;
  ssize_t size;
  int extra;
  Got got = receive_message(fd, &w, &size, &extra);
  close_fd(&extra);
  drain(fd);
  if (got == Got::kMessage && w.kind == kEnd)
    send_message(fd, message(kEnded, exit_code));
  else
    refuse_ended(fd);
}

void accept_connections() {
  for (;;) {
    int fd = accept4(server.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (!own_user(fd)) {
      char why[128];
      std::snprintf(why, sizeof why, "vorn: session %s belongs to another user", server.name);
      turn_away(fd, why);
    } else if (hold(fd, Held::kPending) == nullptr) {
      turn_away(fd, "vorn: the session is busy; try again");
    }
  }
}

// A connection that says nothing would hold its slot for good: its time is
// up after kRequestWait, which the loop's own wait is kept to.
void time_out_idle_connections() {
  int64_t now = clock_milliseconds();
  for (Connection& conn : server.connections) {
    if (conn.held != Held::kPending) continue;
    if (now < conn.since + kRequestWait) {
      look_again_by(conn.since + kRequestWait);
      continue;
    }
    send_message(conn.fd, message(kRefused, 0, "vorn: no request came in time; closed"));
    release(conn);
  }
}

}  // namespace vorn::linux_platform::server_side
