// Sessions: a run whose program outlives the terminal. The program listens on
// a socket in the user's private runtime directory; an attach command hands
// it the terminal device itself (SCM_RIGHTS), then only waits, passing on
// window changes and signals, until the session gives the terminal back or
// ends. Every byte between the program and the terminal goes directly, as in
// a plain run.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"

namespace vorn {
namespace linux_platform {
namespace {

// ------------------------------------------------------------ the messages

constexpr uint32_t kMagic = 0x4e524f56;  // "VORN" in memory order

enum Kind : uint16_t {
  // from an attach or list command
  kAttach = 1,  // the terminal comes with it
  kWindow = 2,  // the terminal's window changed size
  kSignal = 3,  // the command got the signal `value`
  kList = 4,    // what `vorn sessions` shows, please
  // from the session
  kDetached = 16,  // the terminal is given back; `text` is the line to show
  kEnded = 17,     // the program ended with exit status `value`
  kRefused = 18,   // the request was refused; `text` says why
  kListed = 19,    // `text` is the session's line
};

// One message, always whole: the socket keeps message boundaries, so a
// message of any other size is a malformed one.
struct Wire {
  uint32_t magic;
  uint16_t kind;
  uint16_t length;  // bytes of `text` in use
  int32_t value;
  char text[256];
};

constexpr int kConnectWait = 10000;  // ms a command waits for the session's answer

Wire message(Kind kind, int32_t value = 0, const char* text = nullptr) {
  Wire w{};
  w.magic = kMagic;
  w.kind = kind;
  w.value = value;
  if (text != nullptr) {
    size_t n = std::min(std::strlen(text), sizeof w.text - 1);
    std::memcpy(w.text, text, n);
    w.length = static_cast<uint16_t>(n);
  }
  return w;
}

// Sends one message without waiting, with `fd` attached when it is not -1.
bool send_message(int sock, const Wire& w, int fd = -1) {
  iovec iov{const_cast<Wire*>(&w), sizeof w};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (fd >= 0) {
    std::memset(control, 0, sizeof control);
    mh.msg_control = control;
    mh.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&mh);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  for (;;) {
    ssize_t n = sendmsg(sock, &mh, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof w);
  }
}

enum class Got { kMessage, kMalformed, kNothing, kEnd };

// Receives one message. Descriptors that come with it are kept in *fd (at
// most one: any others are closed at once, as are all of a malformed one's).
Got receive_message(int sock, Wire* w, ssize_t* size, int* fd) {
  *fd = -1;
  iovec iov{w, sizeof *w};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  ssize_t n;
  do n = recvmsg(sock, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Got::kNothing;
  if (n <= 0) return Got::kEnd;
  *size = n;
  for (cmsghdr* c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    int count = static_cast<int>((c->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    for (int i = 0; i < count; ++i) {
      int got;
      std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
      if (*fd < 0)
        *fd = got;
      else
        close(got);
    }
  }
  bool whole = n == static_cast<ssize_t>(sizeof *w) && (mh.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
  if (!whole || w->magic != kMagic || w->length >= sizeof w->text) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
    return Got::kMalformed;
  }
  w->text[w->length] = 0;
  return Got::kMessage;
}

// Waits up to `ms` for `fd` to be readable.
bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

// ------------------------------------------------------ names and sockets

bool sessions_directory(char* out, size_t size) {
  const char* base = runtime_directory();
  if (base == nullptr) return false;
  int n = std::snprintf(out, size, "%s/sessions", base);
  return n > 0 && static_cast<size_t>(n) < size && make_private_directory(out);
}

bool socket_path(const char* dir, const char* name, sockaddr_un* addr) {
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  int n = std::snprintf(addr->sun_path, sizeof addr->sun_path, "%s/%s", dir, name);
  return n > 0 && static_cast<size_t>(n) < sizeof addr->sun_path;
}

// Removes a socket that no program listens on any more, if it is ours.
void remove_stale(const sockaddr_un& addr) {
  if (our_socket(addr.sun_path)) unlink(addr.sun_path);
}

enum class Probe { kLive, kDead, kNone };

// Connects to the session at `addr`: its socket in *sock when it is live.
// A dead session's socket is removed.
Probe connect_to(const sockaddr_un& addr, int* sock) {
  *sock = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (*sock < 0) return Probe::kNone;
  if (connect(*sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
    return Probe::kLive;
  int err = errno;
  close(*sock);
  *sock = -1;
  if (err == ECONNREFUSED) {
    remove_stale(addr);
    return Probe::kDead;
  }
  return Probe::kNone;
}

// Live session names in the directory, sorted; dead ones are cleaned up.
int live_sessions(const char* dir, char (*names)[kSessionNameMax + 1], int room) {
  int count = 0;
  DIR* d = opendir(dir);
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d)) {
    if (!session_name_valid(e->d_name) || count == room) continue;
    sockaddr_un addr;
    int sock;
    if (!socket_path(dir, e->d_name, &addr) || connect_to(addr, &sock) != Probe::kLive) continue;
    close(sock);
    std::memcpy(names[count++], e->d_name, std::strlen(e->d_name) + 1);  // valid: it fits
  }
  closedir(d);
  std::qsort(names, static_cast<size_t>(count), sizeof names[0], [](const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  });
  return count;
}

// ------------------------------------------------------ the session's side

constexpr int kMaxPending = 8;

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
  int closing[kMaxPending] = {-1, -1, -1, -1, -1, -1, -1, -1};  // told the last, not yet gone
};

Server server;

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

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

void refuse(int* conn, const char* why) {
  send_message(*conn, message(kRefused, 0, why));
  let_go(conn);
}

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

bool own_user(int conn) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// The session's own pseudo-terminals cannot be its terminal: it would read
// its own output as typing, for ever.
bool own_pseudo_terminal(int fd) {
  char device[64];
  return terminal_device_of(fd, device, sizeof device) && pseudo_terminal_named(device) != 0;
}

void describe(Wire* reply) {
  char processes[96] = "";
  if (server.routines.describe != nullptr) server.routines.describe(processes, sizeof processes);
  char when[32];
  tm local{};
  localtime_r(&server.started, &local);
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
  char text[sizeof reply->text];
  std::snprintf(text, sizeof text, "%-16s %-9s started %s  %s", server.name,
                server.client >= 0 ? "attached" : "detached", when, processes);
  *reply = message(kListed, 0, text);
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
  if (w.kind == kList) {
    Wire reply;
    describe(&reply);
    send_message(*conn, reply);
    let_go(conn);
  } else if (w.kind == kAttach && fd >= 0 && isatty(fd) && own_pseudo_terminal(fd)) {
    close_fd(&fd);
    char why[160];
    std::snprintf(why, sizeof why,
                  "vorn: this terminal is one of session %s's own; attach from another", server.name);
    refuse(conn, why);
  } else if (w.kind == kAttach && fd >= 0 && isatty(fd)) {
    // Never blocking, as the program's own terminal is: waits go through the loop.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    take_attach_request(conn, fd);
  } else {
    close_fd(&fd);
    refuse(conn, w.kind == kAttach ? "vorn: an attach request must bring a terminal of its own"
                                   : "vorn: unknown request refused");
  }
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
  }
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

int collect(pollfd* fds, int room) {
  int n = 0;
  auto add = [&](int fd) {
    if (fd >= 0 && n < room) fds[n++] = pollfd{fd, POLLIN, 0};
  };
  add(server.listener);
  add(server.client);
  add(server.waiting);
  for (int fd : server.pending) add(fd);
  for (int fd : server.closing) add(fd);
  return n;
}

void dispatch(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    int fd = fds[i].fd;
    if (fd == server.listener) {
      accept_connections();
    } else if (fd == server.client) {
      client_message();
    } else if (fd == server.waiting) {
      // A waiting command says nothing more; only its going away matters.
      Wire w;
      ssize_t size;
      int extra;
      if (receive_message(server.waiting, &w, &size, &extra) == Got::kEnd) {
        close_fd(&server.waiting);
        close_fd(&server.waiting_terminal);
      }
      close_fd(&extra);
    } else {
      for (int& conn : server.pending)
        if (conn == fd) first_message(&conn);
      for (int& conn : server.closing)
        if (conn == fd && drain(conn)) close_fd(&conn);
    }
  }
}

[[noreturn]] void fail_start(const char* format, const char* arg) {
  rtl_eprintf(format, arg);
  std::fflush(nullptr);
  _exit(1);
}

// ------------------------------------------------------ the command's side

struct Client {
  int sock = -1;
  int terminal = -1;
  termios saved{};
  bool have_saved = false;
};

void restore(const Client& c) {
  if (c.have_saved) tcsetattr(c.terminal, TCSADRAIN, &c.saved);
}

// Hands the terminal over and waits until the session gives it back (0),
// ends (its exit status) or refuses (1).
int attach_and_wait(Client& c, const char* name) {
  c.have_saved = tcgetattr(c.terminal, &c.saved) == 0;
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGTSTP}) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  // A stop from outside detaches (the session gives the terminal back); we
  // never read or set the terminal while it is the session's.
  for (int sig : {SIGTTIN, SIGTTOU, SIGPIPE}) signal(sig, SIG_IGN);
  if (!send_message(c.sock, message(kAttach), c.terminal)) {
    rtl_eprintf("vorn: session %s did not take the terminal (%s)\n", name, std::strerror(errno));
    return 1;
  }
  for (;;) {
    pollfd fds[2] = {{c.sock, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) {
      signalfd_siginfo info;
      while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        int signo = static_cast<int>(info.ssi_signo);
        send_message(c.sock, signo == SIGWINCH ? message(kWindow) : message(kSignal, signo));
      }
    }
    if (fds[0].revents == 0) continue;
    Wire w;
    ssize_t size;
    int fd;
    Got got = receive_message(c.sock, &w, &size, &fd);
    close_fd(&fd);
    if (got == Got::kNothing) continue;
    restore(c);
    if (got != Got::kMessage) {
      rtl_eprintf("vorn: session %s ended without a word\n", name);
      return 1;
    }
    switch (w.kind) {
      case kDetached:
        if (w.length > 0) rtl_printf("%s\n", w.text);
        return 0;
      case kEnded:
        return w.value;
      case kRefused:
        rtl_eprintf("%s\n", w.text);
        return 1;
      default:
        break;  // nothing else is meant for us
    }
  }
}

// Connects to the session `name`, or says why not.
bool reach(const char* dir, const char* name, int* sock) {
  sockaddr_un addr;
  if (!socket_path(dir, name, &addr)) {
    rtl_eprintf("vorn: the session name %s is too long\n", name);
    return false;
  }
  switch (connect_to(addr, sock)) {
    case Probe::kLive: return true;
    case Probe::kDead: rtl_eprintf("vorn: session %s has ended\n", name); return false;
    case Probe::kNone: rtl_eprintf("vorn: no session named %s\n", name); return false;
  }
  return false;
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
    char why[128];
    std::snprintf(why, sizeof why, "vorn: session %s has ended", server.name);
    send_message(server.waiting, message(kRefused, 0, why));
  }
  unlink(server.addr.sun_path);
  server.running = false;
}

}  // namespace linux_platform

using namespace linux_platform;

bool session_name_valid(const char* name) {
  size_t n = std::strlen(name);
  if (n == 0 || n > static_cast<size_t>(kSessionNameMax) || name[0] == '.') return false;
  for (const char* c = name; *c != 0; ++c) {
    bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
              *c == '.' || *c == '-' || *c == '_';
    if (!ok) return false;
  }
  return true;
}

Status session_default_name(char* out, int size) {
  device_file_name(terminal_device(), out, size);
  return session_name_valid(out) ? SS_NORMAL : SS_BADPARAM;
}

Status session_create(const char* name, const SessionRoutines* routines) {
  int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) fail_start("vorn: no controlling terminal to run on (%s)\n", std::strerror(errno));
  char dir[PATH_MAX];
  if (!sessions_directory(dir, sizeof dir))
    fail_start("vorn: no private directory for session %s\n", name);
  Server& s = server;
  if (!socket_path(dir, name, &s.addr)) fail_start("vorn: the session name %s is too long\n", name);
  int probe;
  if (connect_to(s.addr, &probe) == Probe::kLive) {
    close(probe);
    rtl_eprintf("vorn: session %s is running already; to go back to it: vorn attach %s\n", name,
                name);
    std::fflush(nullptr);
    _exit(1);
  }
  s.listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.listener < 0 || bind(s.listener, reinterpret_cast<sockaddr*>(&s.addr), sizeof s.addr) != 0 ||
      chmod(s.addr.sun_path, 0600) != 0 || listen(s.listener, kMaxPending) != 0)
    fail_start("vorn: cannot open the socket of session %s\n", name);

  pid_t pid = fork();
  if (pid < 0) fail_start("vorn: cannot start session %s\n", name);
  if (pid > 0) {
    // This command is the session's first attach command.
    close(s.listener);
    Client c;
    c.terminal = terminal;
    int status = reach(dir, name, &c.sock) ? attach_and_wait(c, name) : 1;
    std::fflush(nullptr);
    _exit(status);
  }

  // The session's program: a session of its own, with no controlling terminal.
  close(terminal);
  setsid();
  s.owner = getpid();
  s.started = time(nullptr);
  s.routines = *routines;
  std::snprintf(s.name, sizeof s.name, "%s", name);
  s.running = true;
  s.starting = true;
  if (!readable_within(s.listener, kConnectWait)) _exit(1);
  accept_connections();
  for (int& conn : s.pending)
    if (conn >= 0 && readable_within(conn, kConnectWait)) first_message(&conn);
  if (s.waiting < 0) _exit(1);
  // The terminal it brought is the one start-up assigns.
  s.first_terminal = fcntl(s.waiting_terminal, F_DUPFD_CLOEXEC, 3);
  point_standard_streams(s.waiting_terminal);
  close_fd(&s.waiting_terminal);
  s.client = s.waiting;
  s.waiting = -1;
  s.starting = false;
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

int session_attach_command(const char* name) {
  char dir[PATH_MAX];
  if (!sessions_directory(dir, sizeof dir)) {
    rtl_eprintf("vorn: no session to attach\n");
    return 1;
  }
  char only[1][kSessionNameMax + 1];
  if (name == nullptr) {
    char names[16][kSessionNameMax + 1];
    int count = live_sessions(dir, names, 16);
    if (count != 1) {
      rtl_eprintf(count == 0 ? "vorn: no session to attach\n"
                             : "vorn: several sessions are running; name one (vorn sessions lists them)\n");
      return 1;
    }
    std::memcpy(only[0], names[0], sizeof only[0]);
    name = only[0];
  } else if (!session_name_valid(name)) {
    rtl_eprintf("vorn: no session named %s\n", name);
    return 1;
  }
  Client c;
  c.terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (c.terminal < 0) {
    rtl_eprintf("vorn: attach needs a terminal (%s)\n", std::strerror(errno));
    return 1;
  }
  if (!reach(dir, name, &c.sock)) return 1;
  return attach_and_wait(c, name);
}

int session_list_command() {
  char dir[PATH_MAX];
  char names[64][kSessionNameMax + 1];
  int count = sessions_directory(dir, sizeof dir) ? live_sessions(dir, names, 64) : 0;
  if (count == 0) rtl_printf("No sessions\n");
  for (int i = 0; i < count; ++i) {
    sockaddr_un addr;
    int sock;
    if (!socket_path(dir, names[i], &addr) || connect_to(addr, &sock) != Probe::kLive) continue;
    Wire w;
    ssize_t size;
    int fd;
    if (send_message(sock, message(kList)) && readable_within(sock, kConnectWait) &&
        receive_message(sock, &w, &size, &fd) == Got::kMessage && w.kind == kListed)
      rtl_printf("%s\n", w.text);
    close_fd(&fd);
    close(sock);
  }
  return 0;
}

}  // namespace vorn
