// A session's program, the server side: it listens on its socket in the
// user's private runtime directory and serves the session commands. An
// attach request brings the terminal device itself; the session takes it
// when its attach routine runs and gives it back on detach or at the end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/history_file.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/session_directory.h"
#include "platform/linux/session_wire.h"

namespace vorn {
namespace linux_platform {
namespace {

constexpr int kMaxPending = 8;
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

Server server;

// ------------------------------------------------------------ connections

// Reads and drops what the command has sent; true once it has hung up.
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

// Standard input, output and error follow the terminal, so what the program
// prints goes to whoever is attached, or nowhere.
void point_standard_streams(int fd) {
  for (int std_fd = 0; std_fd <= 2; ++std_fd) dup2(fd, std_fd);
}

void streams_to_nowhere() {
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) return;
  point_standard_streams(null_fd);
  close(null_fd);
}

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

// ---------------------------------------------------------------- requests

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
  *slot = *conn;
  *conn = -1;
  if (!server.ending) queue_ast(server.routines.end, 0);
  server.ending = true;
}

// The first message of a connection says what it wants.
void first_message(int* conn) {
  Wire w;
  ssize_t size = 0;
  int fd = -1;
  switch (receive_message(*conn, &w, &size, &fd)) {
    case Got::kNothing: return;
    case Got::kEnd: close_fd(conn); return;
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

// ---------------------------------------------------------------- the loop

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

// ----------------------------------------------------------------- start-up

[[noreturn]] void fail_start(const char* format, const char* arg) {
  rtl_eprintf(format, arg);
  std::fflush(nullptr);
  _exit(1);
}

// The terminal the session starts on: the command's controlling terminal.
int starting_terminal() {
  int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) fail_start("vorn: no controlling terminal to run on (%s)\n", std::strerror(errno));
  return terminal;
}

// The session's address in `dir`; a live session of that name ends the start.
void claim_name(const char* dir, const char* name) {
  if (!socket_path(dir, name, &server.addr)) fail_start("vorn: the session name %s is too long\n", name);
  int probe;
  if (connect_to(server.addr, &probe) == Probe::kLive) {
    close(probe);
    rtl_eprintf("vorn: session %s is running already; to go back to it: vorn attach %s\n", name,
                name);
    std::fflush(nullptr);
    _exit(1);
  }
}

void listen_on_socket(const char* name) {
  Server& s = server;
  s.listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.listener < 0 || bind(s.listener, reinterpret_cast<sockaddr*>(&s.addr), sizeof s.addr) != 0 ||
      chmod(s.addr.sun_path, 0600) != 0 || listen(s.listener, kMaxPending) != 0)
    fail_start("vorn: cannot open the socket of session %s\n", name);
}

// The command that started the session stays as its first attach command.
[[noreturn]] void become_first_attach_command(int terminal, const char* dir, const char* name) {
  close(server.listener);
  int status = attach_terminal(terminal, dir, name);
  std::fflush(nullptr);
  _exit(status);
}

// The session's program: a session of its own, with no controlling terminal.
void become_session_program(int terminal, const char* name, const SessionRoutines* routines) {
  close(terminal);
  setsid();
  Server& s = server;
  s.owner = getpid();
  s.started = time(nullptr);
  s.routines = *routines;
  std::snprintf(s.name, sizeof s.name, "%s", name);
  s.running = true;
}

// Waits for the first attach command's request; its terminal is the one
// start-up assigns.
void take_first_terminal() {
  Server& s = server;
  s.starting = true;
  if (!readable_within(s.listener, kConnectWait)) _exit(1);
  accept_connections();
  for (int& conn : s.pending)
    if (conn >= 0 && readable_within(conn, kConnectWait)) first_message(&conn);
  if (s.waiting < 0) _exit(1);
  s.first_terminal = fcntl(s.waiting_terminal, F_DUPFD_CLOEXEC, 3);
  point_standard_streams(s.waiting_terminal);
  close_fd(&s.waiting_terminal);
  s.client = s.waiting;
  s.waiting = -1;
  s.starting = false;
}

}  // namespace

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

}  // namespace linux_platform

using namespace linux_platform;

Status session_create(const char* name, const SessionRoutines* routines) {
  int terminal = starting_terminal();
  char dir[PATH_MAX];
  if (!sessions_directory(dir, sizeof dir))
    fail_start("vorn: no private directory for session %s\n", name);
  claim_name(dir, name);
  listen_on_socket(name);
  pid_t pid = fork();
  if (pid < 0) fail_start("vorn: cannot start session %s\n", name);
  if (pid > 0) become_first_attach_command(terminal, dir, name);
  become_session_program(terminal, name, routines);
  take_first_terminal();
  server.idle_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  add_poller(Poller{collect, dispatch});
  return SS_NORMAL;
}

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
