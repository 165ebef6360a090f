// A session starts: the command takes the name's socket, forks the
// session's program, and stays as its first attach command, handing over its
// terminal.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/session_directory.h"
#include "platform/linux/session_server.h"
#include "platform/linux/session_wire.h"
#include "platform/rtl.h"
#include "platform/session.h"

namespace vorn {
namespace {

using namespace linux_platform;
using namespace linux_platform::server_side;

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
  Probe found = connect_to(server.addr, &probe, 0);
  close_fd(&probe);
  if (found == Probe::kLive || found == Probe::kBusy) {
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
[[noreturn]] void become_first_attach_command(int terminal, const char* name) {
  close(server.listener);
  int status = attach_terminal(terminal, name);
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
  for (Connection& conn : s.connections)
    if (conn.held == Held::kPending && readable_within(conn.fd, kConnectWait)) first_message(conn);
  Connection* waiting = held_as(Held::kWaiting);
  if (waiting == nullptr) _exit(1);
  s.first_terminal = fcntl(waiting->terminal, F_DUPFD_CLOEXEC, 3);
  point_standard_streams(waiting->terminal);
  close_fd(&waiting->terminal);
  waiting->held = Held::kClient;
  s.starting = false;
}

}  // namespace

Status session_create(const char* name, const SessionRoutines* routines) {
  int terminal = starting_terminal();
  char dir[PATH_MAX];
  if (!sessions_directory(dir, sizeof dir))
    fail_start("vorn: no private directory for session %s\n", name);
  claim_name(dir, name);
  listen_on_socket(name);
  pid_t pid = fork();
  if (pid < 0) fail_start("vorn: cannot start session %s\n", name);
  if (pid > 0) become_first_attach_command(terminal, name);
  become_session_program(terminal, name, routines);
  take_first_terminal();
  add_poller(Poller{collect, dispatch});
  return SS_NORMAL;
}

}  // namespace vorn
