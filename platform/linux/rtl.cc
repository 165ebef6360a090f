// The run-time library: start-up of the platform, signals turned into
// completions, the exit handler and exit, formatted printing, files and the
// environment.
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"

namespace vorn {
namespace linux_platform {
namespace {

int arg_count = 0;
const char* const* args = nullptr;
ExitHandlerBlock* exit_block = nullptr;
bool exiting = false;
int signal_fd = -1;

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, SIGTRAP, SIGSYS};

// A crash still gives the terminal back before the program dies of it.
void crash_handler(int signo) {
  restore_terminal_after_crash();
  signal(signo, SIG_DFL);
  raise(signo);
}

int collect_signals(pollfd* fds, int room) {
  if (room == 0) return 0;
  fds[0] = pollfd{signal_fd, POLLIN, 0};
  return 1;
}

void dispatch_signals(const pollfd* fds, int) {
  if (fds[0].revents == 0) return;
  signalfd_siginfo info;
  while (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    switch (info.ssi_signo) {
      case SIGCHLD: reap_children(); break;
      case SIGWINCH: terminal_window_changed(); break;
      default: terminate_by_signal(static_cast<int>(info.ssi_signo));
    }
  }
}

[[noreturn]] void finish(int exit_code) {
  if (!exiting) {
    exiting = true;
    ExitHandlerBlock* block = exit_block;
    exit_block = nullptr;
    if (block != nullptr && block->handler != nullptr) block->handler();
  }
  flush_terminal();
  end_children();
  remove_job_table();
  remove_mailbox();
  _exit(exit_code);
}

// Writes the formatted text to `fd` at once, with CR LF line ends while the
// terminal does no output processing of its own.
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
  for (int done = 0; done < m;) {
    ssize_t w = write(fd, out + done, static_cast<size_t>(m - done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<int>(w);
  }
}

}  // namespace

void terminate_by_signal(int signo) { finish(128 + signo); }

}  // namespace linux_platform

using namespace linux_platform;

void rtl_start(int argc, char** argv) {
  arg_count = argc > 0 ? argc - 1 : 0;
  args = argc > 0 ? argv + 1 : argv;
  // Signals reach the loop as completions, never as code run in a handler.
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGCHLD, SIGWINCH, SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signal_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  add_poller(Poller{collect_signals, dispatch_signals});
  signal(SIGPIPE, SIG_IGN);
  // A file grown past the size limit is a failing write, not the program's end.
  signal(SIGXFSZ, SIG_IGN);
  for (int sig : kCrashSignals) {
    struct sigaction sa {};
    sa.sa_handler = crash_handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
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

void rtl_perror(const char* name) { rtl_eprintf("%s: %s\n", name, std::strerror(errno)); }

int rtl_creat(const char* name) {
  struct stat sb;
  if (lstat(name, &sb) == 0) {
    // Only the user's own earlier file (or link) is replaced, and never
    // written through: a new file takes its place.
    if (sb.st_uid != geteuid() || S_ISDIR(sb.st_mode)) {
      errno = EEXIST;
      return -1;
    }
    if (unlink(name) != 0) return -1;
  }
  return open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int rtl_open(const char* name) { return open(name, O_RDONLY | O_CLOEXEC); }

int rtl_read(int fd, void* buf, int len) {
  ssize_t n;
  do n = read(fd, buf, static_cast<size_t>(len));
  while (n < 0 && errno == EINTR);
  return static_cast<int>(n);
}

int rtl_write(int fd, const void* buf, int len) {
  int done = 0;
  while (done < len) {
    ssize_t n = write(fd, static_cast<const char*>(buf) + done, static_cast<size_t>(len - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return done > 0 ? done : -1;
    done += static_cast<int>(n);
  }
  return done;
}

int rtl_close(int fd) { return close(fd); }

const char* rtl_getenv(const char* name) {
  if (std::strcmp(name, "TT") == 0) {
    const char* device = terminal_device();
    return std::strncmp(device, "/dev/", 5) == 0 ? device + 5 : device;
  }
  return std::getenv(name);
}

}  // namespace vorn
