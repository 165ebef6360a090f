// `vorn upgrade [NAME]`: each session, or the one named, becomes the program
// this command runs. The command sends its own executable, open, so that what
// the session runs is exactly this file, whatever happens to its path.
#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/linux/linux_platform.h"
#include "platform/linux/session_ask.h"
#include "platform/linux/session_directory.h"
#include "platform/linux/session_wire.h"
#include "platform/rtl.h"
#include "platform/timers.h"
#include "platform/upgrade.h"

namespace vorn {

using namespace linux_platform;

namespace {

// The new program starts, reads the state and answers: a moment, or longer
// on a loaded machine; the session's processes go on meanwhile.
constexpr int kUpgradeWait = 20000;

// The session's answer to the request; false when none came in time.
bool upgrade_answer(int sock, Wire* w) {
  int64_t until = clock_milliseconds() + kUpgradeWait;
  for (;;) {
    int64_t left = until - clock_milliseconds();
    if (left <= 0 || !readable_within(sock, static_cast<int>(left))) return false;
    ssize_t size = 0;
    int fd = -1;
    Got got = receive_message(sock, w, &size, &fd);
    close_fd(&fd);
    // An answer of another protocol (the old program again) still says why.
    if (got == Got::kMessage || got == Got::kOtherProtocol) return true;
    if (got != Got::kNothing) return false;
  }
}

// Upgrades session `name`; its one line, and whether it was upgraded.
bool upgrade_one(const char* name) {
  int exe = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (exe < 0) {
    rtl_eprintf("vorn: this program's own file cannot be opened: %s\n", std::strerror(errno));
    return false;
  }
  int sock = -1;
  Asked asked = reach_session(name, &sock);
  if (asked != Asked::kAnswered) {
    close_fd(&exe);
    say_unanswered(asked, name);
    return false;
  }
  Wire w{};
  bool sent = send_message(sock, message(kUpgrade, 0, kProgramVersion), exe);
  close_fd(&exe);
  bool answered = sent && upgrade_answer(sock, &w);
  close_fd(&sock);
  if (answered && w.kind == kUpgraded) {
    char from[32] = "", to[32] = "";
    std::sscanf(w.text, "%31s %31s", from, to);
    rtl_printf("%s: %s -> %s, %d process%s kept\n", name, from, to, w.value, w.value == 1 ? "" : "es");
    return true;
  }
  if (answered && w.kind == kRefused)
    rtl_eprintf("%s\n", w.text);
  else
    rtl_eprintf("vorn: session %s did not say how its upgrade went\n", name);
  return false;
}

}  // namespace

int session_upgrade_command(const char* name) {
  if (name != nullptr) return upgrade_one(name) ? 0 : 1;
  char dir[PATH_MAX];
  char names[64][kSessionNameMax + 1];
  int count = sessions_directory(dir, sizeof dir) ? live_sessions(dir, names, 64) : 0;
  if (count == 0) {
    rtl_printf("No sessions\n");
    return 0;
  }
  bool all = true;
  for (int i = 0; i < count; ++i) all = upgrade_one(names[i]) && all;
  return all ? 0 : 1;
}

}  // namespace vorn
