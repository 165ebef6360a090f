// The attach command: it hands its terminal to the session, then only waits,
// passing on window changes and signals, until the session gives the
// terminal back or ends. Every byte between the program and the terminal
// goes directly, as in a plain run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>

#include "platform/linux/linux_platform.h"
#include "platform/linux/session_ask.h"
#include "platform/linux/session_directory.h"
#include "platform/linux/session_wire.h"
#include "platform/rtl.h"
#include "platform/session.h"
#include "platform/timers.h"

namespace vorn {
namespace linux_platform {
namespace {

struct Client {
  int sock = -1;
  int terminal = -1;
  termios saved{};
  bool have_saved = false;
};

void restore(const Client& c) {
  if (c.have_saved) tcsetattr(c.terminal, TCSADRAIN, &c.saved);
}

// Signals become messages to the session; stops and reads from outside never
// touch the terminal while it is the session's.
int take_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGWINCH, SIGHUP, SIGTERM, SIGINT, SIGTSTP}) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  // A stop from outside detaches (the session gives the terminal back); we
  // never read or set the terminal while it is the session's. The user's
  // quit character is often the command character: typed while the terminal
  // is in the user's modes (as it is handed over or given back), it is not
  // this command's end.
  for (int sig : {SIGTTIN, SIGTTOU, SIGPIPE, SIGQUIT}) signal(sig, SIG_IGN);
  return signals;
}

void pass_signals_on(int signals, int sock) {
  signalfd_siginfo info;
  while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    int signo = static_cast<int>(info.ssi_signo);
    send_message(sock, signo == SIGWINCH ? message(kWindow) : message(kSignal, signo));
  }
}

// The session's last word: the command's exit status, once it is said.
int last_word(const Wire& w) {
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
      return -1;  // nothing else is meant for us
  }
}

// Waits for the session's next word, passing signals on meanwhile: true with
// what came in *got and *w; false, after saying why, when the session did
// not answer by `answer_by` (clock_milliseconds(), -1: no limit) or the wait
// itself failed.
bool next_word(const Client& c, int signals, const char* name, int64_t answer_by, Got* got, Wire* w) {
  for (;;) {
    pollfd fds[2] = {{c.sock, POLLIN, 0}, {signals, POLLIN, 0}};
    int64_t left = answer_by < 0 ? -1 : std::max<int64_t>(answer_by - clock_milliseconds(), 0);
    int ready = poll(fds, 2, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      rtl_eprintf("\nvorn: cannot wait for session %s: %s\n", name, std::strerror(errno));
      return false;
    }
    if (ready == 0) {
      say_unanswered(Asked::kNotAnswering, name);
      return false;
    }
    if (fds[1].revents != 0) pass_signals_on(signals, c.sock);
    if (fds[0].revents == 0) continue;
    ssize_t size;
    int fd;
    *got = receive_message(c.sock, w, &size, &fd);
    close_fd(&fd);
    if (*got != Got::kNothing) return true;
  }
}

// Hands the terminal over and waits until the session gives it back (0),
// ends (its exit status) or refuses (1). A session that runs says at once
// that it has the request; one that does not is not answering, and drops the
// request when it goes on, since its command has gone.
int attach_and_wait(Client& c, const char* name) {
  c.have_saved = tcgetattr(c.terminal, &c.saved) == 0;
  int signals = take_signals();
  if (!send_message(c.sock, message(kAttach), c.terminal)) {
    rtl_eprintf("vorn: session %s did not take the terminal (%s)\n", name, std::strerror(errno));
    return 1;
  }
  int64_t answer_by = clock_milliseconds() + kAnswerWait;
  for (;;) {
    Got got;
    Wire w;
    if (!next_word(c, signals, name, answer_by, &got, &w)) {
      restore(c);
      return 1;
    }
    if (got == Got::kMessage && w.kind == kTaken) {
      answer_by = -1;  // the session has it: the rest comes in its own time
      continue;
    }
    restore(c);
    if (got == Got::kOtherProtocol && w.kind == kOtherVersion) return say_unanswered(other_version(w), name);
    if (got != Got::kMessage && got != Got::kOtherProtocol) {
      // Wherever its cursor was left, the line starts a line of its own.
      rtl_eprintf("\nvorn: session %s ended without a word\n", name);
      return 1;
    }
    int status = last_word(w);
    if (status >= 0) return status;
  }
}

// The only live session's name in `out`, or says why there is none to take.
bool only_session(const char* dir, char* out) {
  char names[16][kSessionNameMax + 1];
  int count = live_sessions(dir, names, 16);
  if (count != 1) {
    rtl_eprintf(count == 0 ? "vorn: no session to attach\n"
                           : "vorn: several sessions are running; name one (vorn sessions lists them)\n");
    return false;
  }
  std::memcpy(out, names[0], sizeof names[0]);
  return true;
}

}  // namespace

int attach_terminal(int terminal, const char* name) {
  Client c;
  c.terminal = terminal;
  Asked reached = reach_session(name, &c.sock);
  if (reached != Asked::kAnswered) return say_unanswered(reached, name);
  return attach_and_wait(c, name);
}

}  // namespace linux_platform

using namespace linux_platform;

int session_attach_command(const char* name) {
  char dir[PATH_MAX];
  if (!sessions_directory(dir, sizeof dir)) {
    rtl_eprintf("vorn: no session to attach\n");
    return 1;
  }
  char only[kSessionNameMax + 1];
  if (name == nullptr) {
    if (!only_session(dir, only)) return 1;
    name = only;
  } else if (!session_name_valid(name)) {
    rtl_eprintf("vorn: no session named %s\n", name);
    return 1;
  }
  int terminal = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) {
    rtl_eprintf("vorn: attach needs a terminal (%s)\n", std::strerror(errno));
    return 1;
  }
  return attach_terminal(terminal, name);
}

}  // namespace vorn
