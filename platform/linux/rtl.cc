// The run-time library: start-up of the platform, signals turned into
// completions, the exit handler and exit, formatted printing, files and the
// environment.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal.h"
#include "platform/linux/whole_io.h"
#include "platform/program_state.h"
#include "platform/rtl.h"
#include "platform/timers.h"

namespace vorn {
namespace linux_platform {
namespace {

int arg_count = 0;
const char* const* args = nullptr;
ExitHandlerBlock* exit_block = nullptr;
bool exiting = false;
int signal_fd = -1;
int file_error = 0;  // errno of the last file call that failed

// Keeps the reason of a failed file call for rtl_error_text.
int noting_failure(int result) {
  if (result < 0) file_error = errno;
  return result;
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};

// Signals served by the loop as completions. Those not named in
// serve_signals end the program through its exit handler, as the system's
// default would end it without one.
constexpr int kServedSignals[] = {SIGCHLD, SIGWINCH, SIGTSTP,   SIGCONT,   SIGTERM, SIGHUP,
                                  SIGINT,  SIGUSR1,  SIGUSR2,   SIGALRM,   SIGVTALRM,
                                  SIGPROF, SIGXCPU,  SIGPWR,    SIGSTKFLT, SIGIO};

// What the terminal is given, once the program is ending because of a
// signal, to take the last writes (the closing line) before they are dropped.
constexpr int64_t kEndingGraceMs = 500;

bool stopping = false;  // a stop is being served: one more read meanwhile adds nothing

void install_terminal_stop_handler(int signo);

// A crash still gives the terminal back before the program dies of it. A
// SIGBUS from a history file made shorter is no crash: that history fails.
void crash_handler(int signo) {
  if (signo == SIGBUS) leave_mapping_fault();
  restore_terminal_after_crash();
  signal(signo, SIG_DFL);
  raise(signo);
}

// A terminal stop. The system sends one when the program reaches for the
// terminal from the background: it stops there as it would without a
// handler, and the call starts again once the program is continued. One sent
// from outside asks for a stop: it is served in the loop as SIGTSTP is, so
// that the terminal goes back first.
void terminal_stop_handler(int signo, siginfo_t* info, void*) {
  int saved_errno = errno;
  if (info->si_code == SI_KERNEL) {
    signal(signo, SIG_DFL);
    raise(signo);  // not held off meanwhile (SA_NODEFER): the program stops here
    install_terminal_stop_handler(signo);
  } else {
    kill(getpid(), SIGTSTP);
  }
  errno = saved_errno;
}

void install_terminal_stop_handler(int signo) {
  struct sigaction sa {};
  sa.sa_sigaction = terminal_stop_handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESTART;
  sigaction(signo, &sa, nullptr);
  // Held off, as a parent may leave it, the system would let a program in
  // the background take the terminal from the shell instead of stopping it.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signo);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// A stop from outside, as full-screen programs take it: the terminal goes
// back as it was found, the program stops by the signal itself (so its shell
// reports it as stopped), and once continued takes the terminal again and
// follows a window that changed meanwhile. In an orphaned process group the
// system discards the stop and the program goes on at once.
void stop_for_job_control() {
  if (exiting || stopping) return;
  stopping = true;
  give_terminal_back();
  sigset_t stop, pending;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  // A second stop sent meanwhile is the one that stops us, not one more.
  bool sent_again = sigpending(&pending) == 0 && sigismember(&pending, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  if (!sent_again) raise(SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  take_terminal_again();
  terminal_window_changed();
  stopping = false;
}

// A terminating signal: the end of the program, or, when it is already
// ending, the end of its waiting for the terminal.
void end_by_signal(int signo) {
  if (exiting) {
    end_waits_by(clock_milliseconds());
    return;
  }
  terminate_by_signal(signo);
}

[[noreturn]] void finish(int exit_code) {
  if (!exiting) {
    exiting = true;
    // The terminal goes back to the user's modes, in which the command
    // character is the quit character: typed meanwhile, it does not cut the
    // end short.
    signal(SIGQUIT, SIG_IGN);
    ExitHandlerBlock* block = exit_block;
    exit_block = nullptr;
    if (block != nullptr && block->handler != nullptr) block->handler();
  }
  flush_terminal();
  end_children();
  remove_job_table();
  remove_mailbox();
  session_ended(exit_code);
  _exit(exit_code);
}

// Standard output and error, when they are terminals, are written through
// descriptions of their own that never block (-1: the descriptor itself
// serves), so a terminal that stopped reading holds the program only in a
// wait that serves signals.
int own_output[3] = {-2, -2, -2};  // -2: not looked at yet

int unblocking(int fd) {
  if (fd < 1 || fd > 2) return fd;
  if (own_output[fd] == -2) {
    own_output[fd] = -1;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (isatty(fd)) own_output[fd] = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  return own_output[fd] >= 0 ? own_output[fd] : fd;
}

// Writes the formatted text to `fd` at once, with CR LF line ends while the
// terminal does no output processing of its own.
Status output_failure = SS_NORMAL;  // the first write to standard output that failed

void print_to(int fd, const char* format, va_list ap) {
  char text[4096];
  int n = std::vsnprintf(text, sizeof text, format, ap);
  if (n < 0) return;
  if (n >= static_cast<int>(sizeof text)) n = sizeof text - 1;
  char out[2 * sizeof text];
  int m = 0;
  flush_terminal();  // what the program wrote before stays before
  for (int i = 0; i < n; ++i) {
    if (text[i] == '\n' && terminal_raw() && (i == 0 || text[i - 1] != '\r')) out[m++] = '\r';
    out[m++] = text[i];
  }
  int written = 0;
  Status status = write_waiting(unblocking(fd), out, m, &written);
  if (fd == 1 && (status & 1) == 0 && output_failure == SS_NORMAL) output_failure = status;
}

}  // namespace

void terminate_by_signal(int signo) {
  end_waits_by(clock_milliseconds() + kEndingGraceMs);
  finish(128 + signo);
}

int pending_signals_fd() { return signal_fd; }

void serve_signals() {
  signalfd_siginfo info;
  while (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    int signo = static_cast<int>(info.ssi_signo);
    switch (signo) {
      case SIGCHLD: reap_children(); break;
      case SIGWINCH: terminal_window_changed(); break;
      case SIGTSTP:
        // A session is no job of a shell: a stop gives its terminal back by detaching.
        if (session_running())
          session_stop_requested();
        else
          stop_for_job_control();
        break;
      case SIGCONT:
        // Continued after a stop that could not be served (SIGSTOP).
        if (!exiting && !stopping) take_terminal_again();
        break;
      default: end_by_signal(signo);
    }
  }
}

// ---------------------------------------------------------------- the state

namespace {

const StateField kStateFields[] = {
    {"exiting", &exiting, sizeof exiting},
    {"stopping", &stopping, sizeof stopping},
    {"own_output", &own_output, sizeof own_output},
    {"output_failure", &output_failure, sizeof output_failure},
};

}  // namespace

const StateSection rtl_state = {.name = "run-time library",
                         .fields = kStateFields,
                         .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace linux_platform

using namespace linux_platform;

void rtl_start(int argc, char** argv) {
  arg_count = argc > 0 ? argc - 1 : 0;
  args = argc > 0 ? argv + 1 : argv;
  // Signals reach the loop as completions, never as code run in a handler.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kServedSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signal_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);
  // A file grown past the size limit is a failing write, not the program's end.
  signal(SIGXFSZ, SIG_IGN);
  install_terminal_stop_handler(SIGTTIN);
  install_terminal_stop_handler(SIGTTOU);
  for (int sig : kCrashSignals) {
    struct sigaction sa {};
    sa.sa_handler = crash_handler;
    sigemptyset(&sa.sa_mask);
    // SIGBUS may be left by a jump and come again; the handler resets it itself.
    sa.sa_flags = sig == SIGBUS ? SA_NODEFER : SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

Status lib_get_foreign(int* argc, const char* const** argv) {
  *argc = arg_count;
  *argv = args;
  return SS_NORMAL;
}

Status sys_dclexh(ExitHandlerBlock* block) {
  if (block == nullptr || block->handler == nullptr) return SS_BADPARAM;
  exit_block = block;
  return SS_NORMAL;
}

void rtl_exit(Status status) {
  int code = status == CLI_REJECTED ? 2 : (status & 1) ? 0 : 1;
  finish(code);
}

void rtl_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  print_to(1, format, ap);
  va_end(ap);
}

void rtl_eprintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  print_to(2, format, ap);
  va_end(ap);
}

Status rtl_output_status() { return output_failure; }

void rtl_perror(const char* name) { rtl_eprintf("%s: %s\n", name, std::strerror(errno)); }

int rtl_creat(const char* name) {
  struct stat sb;
  if (lstat(name, &sb) == 0) {
    // Only the user's own earlier file (or link) is replaced, and never
    // written through: a new file takes its place.
    if (sb.st_uid != geteuid() || S_ISDIR(sb.st_mode)) {
      errno = EEXIST;
      return noting_failure(-1);
    }
    if (unlink(name) != 0) return noting_failure(-1);
  }
  return noting_failure(open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// Never waiting in the open: a FIFO that has no writer yet would hold the
// program there, deaf to its keyboard and its signals.
int rtl_open(const char* name) {
  return noting_failure(open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

int rtl_read(int fd, void* buf, int len) {
  struct stat sb;
  bool pipe = fstat(fd, &sb) == 0 && S_ISFIFO(sb.st_mode);
  for (bool hung_up = false;;) {
    ssize_t n = read(fd, buf, static_cast<size_t>(len));
    if (n < 0 && errno == EINTR) continue;
    // A pipe with nothing yet (no writer yet, or one that has not written)
    // is waited for as the main line waits, with the keyboard and signals
    // served; once its writers have gone its end is the file's end.
    bool nothing_yet = pipe && !hung_up && (n == 0 || (n < 0 && errno == EAGAIN));
    if (!nothing_yet) return static_cast<int>(n);
    pollfd pfd{fd, POLLIN, 0};
    hung_up = poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLIN | POLLHUP)) == POLLHUP;
    if (!hung_up) run_until_readable(fd);
  }
}

int rtl_write(int fd, const void* buf, int len) {
  if (len <= 0) return 0;
  int done = static_cast<int>(write_whole(fd, buf, static_cast<size_t>(len)));
  if (done == len) return done;
  file_error = errno;
  return done > 0 ? done : -1;
}

int rtl_close(int fd) { return close(fd); }

const char* rtl_error_text() { return std::strerror(file_error); }

bool rtl_not_found() { return file_error == ENOENT || file_error == ENOTDIR; }

const char* rtl_getenv(const char* name) {
  if (std::strcmp(name, "TT") == 0) {
    const char* device = terminal_device();
    return std::strncmp(device, "/dev/", 5) == 0 ? device + 5 : device;
  }
  return std::getenv(name);
}

}  // namespace vorn
