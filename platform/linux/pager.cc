// The pager: a child in a process group of its own that is the terminal's
// foreground while it runs, so the keys that signal (control-C, control-Z)
// reach it and not the program; the program's terminal group comes back when
// it ends.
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

namespace vorn {
namespace {

struct Pager {
  pid_t pid = 0;  // 0: none runs
  Ast done = nullptr;
  int astprm = 0;
};

Pager pager;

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
std::string pager_command() {
  const char* chosen = std::getenv("PAGER");
  if (chosen == nullptr || chosen[0] == 0)
    return "command -v less >/dev/null 2>&1 && exec less -R +G; exec more";
  std::string command = chosen;
  size_t start = command.find_first_not_of(" \t");
  size_t end = command.find_first_of(" \t", start);
  std::string first = command.substr(start, end == std::string::npos ? end : end - start);
  size_t slash = first.rfind('/');
  if ((slash == std::string::npos ? first : first.substr(slash + 1)) == "less") command += " +G";
  return "exec " + command;
}

// A session's terminal is not the program's controlling terminal: the pager
// cannot be its foreground, and the keys that signal would reach the attach
// command instead, which ends or detaches the session on them. There they
// reach the pager as keys.
void keys_do_not_signal(int fd) {
  termios modes;
  if (tcgetattr(fd, &modes) != 0) return;
  modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  tcsetattr(fd, TCSANOW, &modes);
}

[[noreturn]] void run_child(int input, const std::string& command, bool own_terminal) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  setpgid(0, 0);
  dup2(input, 0);
  dup2(linux_platform::tty_fd, 1);
  dup2(linux_platform::tty_fd, 2);
  // Our own descriptor of the terminal never blocks; the pager's must.
  fcntl(1, F_SETFL, fcntl(1, F_GETFL) & ~O_NONBLOCK);
  if (!own_terminal) keys_do_not_signal(1);
  execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

Status lib_run_pager(int input, Ast done, int astprm) {
  if (pager.pid != 0 || linux_platform::tty_fd < 0) {
    close(input);
    return SS_BADPARAM;
  }
  linux_platform::flush_terminal();
  std::string command = pager_command();
  bool own_terminal = tcgetsid(linux_platform::tty_fd) == getsid(0);
  pid_t pid = fork();
  if (pid == 0) run_child(input, command, own_terminal);
  int err = errno;
  close(input);
  if (pid < 0) return errno_status(err);
  setpgid(pid, pid);  // either side may be first; both ask the same
  foreground(pid);
  pager = Pager{pid, done, astprm};
  return SS_NORMAL;
}

namespace linux_platform {

bool pager_has_terminal() { return pager.pid != 0; }

bool pager_reaped(pid_t pid) {
  if (pager.pid == 0 || pid != pager.pid) return false;
  foreground(getpgrp());
  Pager ended = pager;
  pager = Pager{};
  queue_ast(ended.done, ended.astprm);
  return true;
}

void continue_stopped_pager() {
  if (pager.pid == 0) return;
  int status;
  if (waitpid(pager.pid, &status, WNOHANG | WUNTRACED) == pager.pid) {
    if (WIFSTOPPED(status)) {
      // Nothing here can bring a stopped pager back: it goes on.
      foreground(pager.pid);
      kill(-pager.pid, SIGCONT);
    } else {
      pager_reaped(pager.pid);
    }
  }
}

}  // namespace linux_platform
}  // namespace vorn
