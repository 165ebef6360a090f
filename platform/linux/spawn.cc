// Processes: the user's shell started on a pseudo-terminal as a subprocess,
// its end learned by reaping it, the detached login of a top-level process,
// killing, and what a process is running.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/program_state.h"
#include "platform/spawn.h"

extern char** environ;

namespace vorn {
namespace linux_platform {
namespace {

struct Child {
  pid_t pid = 0;        // 0 = entry free
  Channel pty = 0;      // the pseudo-terminal it runs on
  Ast completion = nullptr;
  int astprm = 0;
  char shell[64] = "";  // the command language's name
  // Between its fork and the report of its exec: an end reaped meanwhile
  // waits for the spawn to finish (ended_early) rather than being lost.
  bool starting = false;
  bool ended_early = false;
};

constexpr int kMaxChildren = 16;
Child children[kMaxChildren];

const char* user_shell() {
  const char* shell = std::getenv("SHELL");
  return shell != nullptr && shell[0] != 0 ? shell : "/bin/sh";
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// In a new child: no descriptor beyond the terminal survives the exec, so
// nothing the program inherited or opened reaches the processes it starts.
void close_others_on_exec() {
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  long most = sysconf(_SC_OPEN_MAX);
  if (most < 0 || most > 65536) most = 65536;
  for (int fd = 3; fd < most; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// In a new child: a session of its own whose controlling terminal is `device`
// on standard input, output and error, with default signal handling.
bool become_terminal_session(const char* device) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGXFSZ, SIGCHLD, SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP,
                  SIGTTIN, SIGTTOU})
    signal(sig, SIG_DFL);
  if (setsid() < 0) return false;
  int fd = open(device, O_RDWR);
  if (fd < 0) return false;
  ioctl(fd, TIOCSCTTY, 0);
  dup2(fd, 0);
  dup2(fd, 1);
  dup2(fd, 2);
  if (fd > 2) close(fd);
  close_others_on_exec();
  return true;
}

// Reports errno through the close-on-exec pipe and ends the child.
[[noreturn]] void child_failed(int report_fd) {
  int err = errno;
  ssize_t ignored = write(report_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

// Forks with a close-on-exec report pipe: afterwards *report is its write end
// in the child and its read end in the parent. -1, errno set, on failure.
pid_t fork_reporting(int* report) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(ends[0]);
    close(ends[1]);
    errno = err;
    return -1;
  }
  close(pid == 0 ? ends[0] : ends[1]);
  *report = pid == 0 ? ends[1] : ends[0];
  return pid;
}

// Waits for the child's report: 0 when its program is running (the pipe
// closed on exec), else the errno of the failure.
int wait_for_exec(int report_fd) {
  int err = 0;
  ssize_t n;
  pollfd pfd{report_fd, POLLIN, 0};
  while (wait_serving_signals(&pfd, 1, -1) == 0) {
  }
  do n = read(report_fd, &err, sizeof err);
  while (n < 0 && errno == EINTR);
  close(report_fd);
  return n == sizeof err ? err : 0;
}

// The environment a new login gets, not the program's own.
void set_login_environment(const char* shell) {
  const passwd* pw = getpwuid(getuid());
  const char* term = std::getenv("TERM");
  char term_copy[64];
  std::snprintf(term_copy, sizeof term_copy, "%s", term != nullptr ? term : "vt100");
  clearenv();
  if (pw != nullptr) {
    setenv("HOME", pw->pw_dir, 1);
    setenv("USER", pw->pw_name, 1);
    setenv("LOGNAME", pw->pw_name, 1);
  }
  setenv("SHELL", shell, 1);
  setenv("TERM", term_copy, 1);
  setenv("PATH", "/usr/local/bin:/usr/bin:/bin", 1);
}

}  // namespace

bool proc_stat_number(pid_t pid, int field, long long* value) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
  FILE* f = std::fopen(path, "re");
  if (f == nullptr) return false;
  char stat_line[1024];
  size_t got = std::fread(stat_line, 1, sizeof stat_line - 1, f);
  std::fclose(f);
  stat_line[got] = 0;
  // The name (field 2) may hold anything; the fields after it are plain.
  const char* at = std::strrchr(stat_line, ')');
  if (at == nullptr) {
    errno = EINVAL;
    return false;
  }
  ++at;
  for (int f_no = 3; f_no < field; ++f_no) {
    at += std::strspn(at, " ");
    at += std::strcspn(at, " ");
  }
  char* end = nullptr;
  errno = 0;
  *value = std::strtoll(at, &end, 10);
  if (end == at || errno != 0) {
    errno = EINVAL;
    return false;
  }
  return true;
}

void reap_children() {
  continue_stopped_pager();
  for (;;) {
    int status;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    if (pager_reaped(pid)) continue;
    for (Child& c : children) {
      if (c.pid != pid) continue;
      if (c.starting) {
        c.ended_early = true;
        continue;
      }
      Child ended = c;
      c = Child{};
      subprocess_ended(ended.pty, ended.pid, ended.completion, ended.astprm);
    }
  }
}

void end_children() {
  bool any = false;
  for (Child& c : children)
    if (c.pid > 0) {
      kill(-c.pid, SIGHUP);
      kill(c.pid, SIGHUP);
      any = true;
    }
  if (!any) return;
  // A short grace for the shells to go by themselves, then no choice.
  for (int tries = 0; tries < 50; ++tries) {
    bool left = false;
    for (Child& c : children) {
      if (c.pid <= 0) continue;
      if (waitpid(c.pid, nullptr, WNOHANG) == c.pid)
        c = Child{};
      else
        left = true;
    }
    if (!left) return;
    usleep(4000);
  }
  for (Child& c : children) {
    if (c.pid <= 0) continue;
    kill(-c.pid, SIGKILL);
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    c = Child{};
  }
}

bool start_login(const char* device, char* why, int why_size) {
  const char* login = std::getenv("VORN_LOGIN");
  const char* shell = user_shell();
  char path[256];
  std::snprintf(path, sizeof path, "%s", login != nullptr && login[0] != 0 ? login : shell);
  char argv0[sizeof path + 1];
  std::snprintf(argv0, sizeof argv0, "-%s", base_name(path));
  int report;
  pid_t middle = fork_reporting(&report);
  int err = middle < 0 ? errno : 0;
  if (middle == 0) {
    // Detached: the login is a job of its own, not the program's child.
    pid_t login_pid = fork();
    if (login_pid != 0) {
      if (login_pid < 0) child_failed(report);
      _exit(0);
    }
    if (!become_terminal_session(device)) child_failed(report);
    set_login_environment(shell);
    if (login != nullptr && login[0] != 0)
      execl(path, argv0, static_cast<char*>(nullptr));
    else
      execl(path, argv0, "-l", static_cast<char*>(nullptr));
    child_failed(report);
  }
  if (middle > 0) {
    err = wait_for_exec(report);
    waitpid(middle, nullptr, 0);
  }
  if (err != 0) {
    std::snprintf(why, static_cast<size_t>(why_size), "vorn: cannot start the login %s: %s\n",
                  path, std::strerror(err));
    return false;
  }
  release_terminal_side(pseudo_terminal_named(device));
  return true;
}

// ---------------------------------------------------------------- the state

namespace {

// The children: the same processes, still this program's across the exec.
Child staged[kMaxChildren];

bool our_child(pid_t pid) {
  long long parent = 0;
  return proc_stat_number(pid, 4, &parent) && parent == static_cast<long long>(getpid());
}

void write_children(StateWriter& w) {
  for (const Child& c : children) {
    w.value(c.pid);
    w.value(c.pty);
    write_routine(w, c.completion);
    w.value(c.astprm);
    w.bytes(c.shell, sizeof c.shell);
  }
}

bool read_children(StateReader& r) {
  for (Child& c : staged) {
    c = Child{};
    if (!r.value(&c.pid) || !r.value(&c.pty) || !read_routine(r, &c.completion) ||
        !r.value(&c.astprm) || !r.bytes(c.shell, sizeof c.shell))
      return false;
    if (c.shell[sizeof c.shell - 1] != 0) return r.refuse("a shell name without its end");
    // A child of another program would never be reaped here.
    if (c.pid != 0 && !our_child(c.pid)) return r.refuse("a child that is not this program's");
  }
  return true;
}

void apply_children() { std::copy(staged, staged + kMaxChildren, children); }

}  // namespace

const StateSection children_state = {
    .name = "children", .write = write_children, .read = read_children, .apply = apply_children};

}  // namespace linux_platform

using namespace linux_platform;

Status lib_spawn(const char* input, const char*, uint32_t, const char* process_name,
                 uint32_t* pid, Ast completion, int astprm, const char* prompt) {
  Child* slot = nullptr;
  for (Child& c : children)
    if (c.pid == 0) {
      slot = &c;
      break;
    }
  if (slot == nullptr) return errno_status(EAGAIN);
  Channel pty = pseudo_terminal_named(input);
  const char* shell = user_shell();
  prepare_shells();
  int report;
  pid_t child = fork_reporting(&report);
  if (child < 0) return errno_status(errno);
  if (child == 0) {
    if (!become_terminal_session(input)) child_failed(report);
    exec_shell(shell, process_name, prompt);
    child_failed(report);
  }
  // Known before the wait, which serves signals: a shell that ends at once
  // may be reaped while its exec is still being reported.
  *slot = Child{};
  slot->pid = child;
  slot->starting = true;
  int err = wait_for_exec(report);
  if (err != 0) {
    if (!slot->ended_early) waitpid(child, nullptr, 0);
    *slot = Child{};
    return errno_status(err);
  }
  release_terminal_side(pty);
  slot->pty = pty;
  slot->completion = completion;
  slot->astprm = astprm;
  std::snprintf(slot->shell, sizeof slot->shell, "%s", base_name(shell));
  slot->starting = false;
  *pid = static_cast<uint32_t>(child);
  if (slot->ended_early) {
    Child ended = *slot;
    *slot = Child{};
    subprocess_ended(ended.pty, ended.pid, ended.completion, ended.astprm);
  }
  return SS_NORMAL;
}

Status sys_delprc(const uint32_t* pid) {
  if (*pid == 0) return SS_BADPARAM;
  // Only a child not yet reaped is signalled by its number: until it is
  // reaped, the number cannot have been given to another process.
  auto target = static_cast<pid_t>(*pid);
  for (const Child& c : children)
    if (c.pid == target) return kill(target, SIGKILL) == 0 ? SS_NORMAL : errno_status(errno);
  // Gone already, its end waiting behind output still coming: end it now.
  return end_subprocess_at_once(target) ? SS_NORMAL : errno_status(ESRCH);
}

Status lib_getjpi(int item, const uint32_t* pid, char* buf, int buflen, uint16_t* retlen) {
  *retlen = 0;
  if (item == JPI_CLINAME) {
    for (Child& c : children) {
      if (c.pid != static_cast<pid_t>(*pid)) continue;
      int n = std::snprintf(buf, static_cast<size_t>(buflen), "%s", c.shell);
      *retlen = static_cast<uint16_t>(n < buflen ? n : buflen - 1);
      return SS_NORMAL;
    }
    return errno_status(ESRCH);
  }
  if (item != JPI_IMAGNAME) return SS_BADPARAM;
  // The foreground process group of the process's terminal, from /proc.
  constexpr int kForegroundGroup = 8;
  long long tpgid = -1;
  if (!proc_stat_number(static_cast<pid_t>(*pid), kForegroundGroup, &tpgid))
    return errno_status(errno);
  if (tpgid <= 0 || tpgid == static_cast<long long>(*pid)) return SS_NORMAL;  // the shell itself
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%lld/exe", tpgid);
  ssize_t n = readlink(path, buf, static_cast<size_t>(buflen));
  // A foreground program that has just ended leaves the shell about to take
  // the terminal back: that is the shell in the foreground.
  if (n < 0 && (errno == ENOENT || errno == ESRCH)) return SS_NORMAL;
  if (n < 0) return errno_status(errno);
  *retlen = static_cast<uint16_t>(n);
  return SS_NORMAL;
}

}  // namespace vorn
