// The pager: a child in a process group of its own that is the terminal's
// foreground while it runs, so the keys that signal (control-C, control-Z,
// control-\) reach it and not the program. The terminal is in the user's
// modes only while the pager, not the program, is its foreground: the modes
// change after the foreground at the start, and before it at the end.
#include "platform/pager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal.h"
#include "platform/terminal.h"

namespace vorn {
namespace {

struct Pager {
  pid_t pid = 0;  // 0: none runs
  Ast done = nullptr;
  int astprm = 0;
  bool own_terminal = false;  // the terminal is our controlling one
  TermChars before;           // the terminal's modes before the pager's
};

Pager pager;

// How long a pager that is hung up is given to go by itself.
constexpr int kEndGraceSteps = 50;
constexpr int kEndGraceStepUs = 4000;

// Gives the terminal's foreground to `group`, also from the background; a
// terminal that is not our controlling one (a session's) has none to give.
void foreground(pid_t group) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(linux_platform::tty_fd, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// less is told to start at the end; another pager starts where it starts.
// A PAGER of blanks names no command: as if unset.
std::string pager_command() {
  const char* chosen = std::getenv("PAGER");
  std::string command = chosen != nullptr ? chosen : "";
  size_t start = command.find_first_not_of(" \t\n");
  if (start == std::string::npos)
    return "command -v less >/dev/null 2>&1 && exec less -R +G; exec more";
  size_t end = command.find_first_of(" \t\n", start);
  std::string first = command.substr(start, end == std::string::npos ? end : end - start);
  size_t slash = first.rfind('/');
  if ((slash == std::string::npos ? first : first.substr(slash + 1)) == "less") command += " +G";
  return "exec " + command;
}

// The child waits on `go` until the terminal is in the modes meant for it.
[[noreturn]] void run_child(int input, const int go[2], const char* device,
                            const std::string& command) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  setpgid(0, 0);
  close(go[1]);
  char byte;
  while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
  }
  // A description of the terminal of its own: ours never blocks, the
  // pager's must, and a flag changed on a shared one would change ours.
  int terminal = open(device, O_RDWR | O_NOCTTY);
  if (terminal < 0) _exit(126);
  dup2(input, 0);
  dup2(terminal, 1);
  dup2(terminal, 2);
  execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

// The pager has gone: the program's modes come back before the program is
// the foreground again, so no key typed meanwhile signals it.
void take_terminal_from(const Pager& ended) {
  linux_platform::set_modes_behind_pager(&ended.before, true);
  if (ended.own_terminal) foreground(getpgrp());
}

// Ends the pager `pid` by hanging up its process group, then by killing it.
void end_group(pid_t pid) {
  kill(-pid, SIGHUP);
  kill(-pid, SIGCONT);  // a stopped pager hears it too
  for (int step = 0; step < kEndGraceSteps; ++step) {
    pid_t got = waitpid(pid, nullptr, WNOHANG);
    if (got == pid || (got < 0 && errno == ECHILD)) break;
    usleep(kEndGraceStepUs);
  }
  kill(-pid, SIGKILL);  // what has not gone yet, the pager or what it started
  waitpid(pid, nullptr, 0);
}

}  // namespace

Status lib_run_pager(int input, const TermChars* modes, Ast done, int astprm) {
  using linux_platform::tty_fd;
  TermChars before;
  if (pager.pid != 0 || tty_fd < 0 || failed(sys_qiow_sensemode(tty_fd, &before))) {
    close(input);
    return SS_BADPARAM;
  }
  linux_platform::flush_terminal();
  std::string command = pager_command();
  // The device itself: the link of a descriptor opened as /dev/tty would
  // open the child's own controlling terminal, which a session's has not.
  std::string device = linux_platform::terminal_device();
  if (device.empty()) device = "/proc/self/fd/" + std::to_string(tty_fd);
  bool own_terminal = tcgetsid(tty_fd) == getsid(0);
  int go[2];
  pid_t pid = -1;
  if (pipe2(go, O_CLOEXEC) == 0) {
    pid = fork();
    if (pid == 0) run_child(input, go, device.c_str(), command);
    if (pid < 0) close(go[1]);
    close(go[0]);
  }
  int err = errno;
  close(input);
  if (pid < 0) return errno_status(err);
  setpgid(pid, pid);  // either side may be first; both ask the same
  if (own_terminal) foreground(pid);
  pager = Pager{pid, done, astprm, own_terminal, before};
  Status status = linux_platform::set_modes_behind_pager(modes, own_terminal);
  close(go[1]);  // the pager goes on
  if (failed(status)) {
    lib_end_pager();
    return status;
  }
  return SS_NORMAL;
}

void lib_end_pager() {
  if (pager.pid == 0) return;
  Pager ended = pager;
  pager = Pager{};
  end_group(ended.pid);
  take_terminal_from(ended);
}

namespace linux_platform {

bool pager_has_terminal() { return pager.pid != 0; }

bool pager_reaped(pid_t pid) {
  if (pager.pid == 0 || pid != pager.pid) return false;
  Pager ended = pager;
  pager = Pager{};
  take_terminal_from(ended);
  queue_ast(ended.done, ended.astprm);
  return true;
}

void continue_stopped_pager() {
  if (pager.pid == 0) return;
  int status;
  if (waitpid(pager.pid, &status, WNOHANG | WUNTRACED) == pager.pid) {
    if (WIFSTOPPED(status)) {
      // Nothing here can bring a stopped pager back: it goes on.
      if (pager.own_terminal) foreground(pager.pid);
      kill(-pager.pid, SIGCONT);
    } else {
      pager_reaped(pager.pid);
    }
  }
}

}  // namespace linux_platform
}  // namespace vorn
