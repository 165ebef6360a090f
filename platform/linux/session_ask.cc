// Reaching a session and asking it one question; see session_ask.h.
#include "platform/linux/session_ask.h"

#include <sys/un.h>

#include <climits>
#include <cstdio>

#include "platform/linux/linux_platform.h"
#include "platform/linux/session_directory.h"
#include "platform/rtl.h"
#include "platform/timers.h"
#include "platform/upgrade.h"

namespace vorn::linux_platform {
namespace {

// Shared state: other_version sets it and say_unanswered prints it, so report one answer before
// asking another session, or the later version replaces the earlier.
char their_version[32] = "";  // the version a session of another protocol said

}  // namespace

// Clearing first means an answer of any other kind leaves the version empty, and say_unanswered
// then prints "another VORN" in its place.
Asked other_version(const Wire& answer) {
  their_version[0] = 0;
  if (answer.kind == kOtherVersion)
    std::snprintf(their_version, sizeof their_version, "%.31s", answer.text);
  return Asked::kOtherVersion;
}

// Here kAnswered means only that the connection stands: nothing has been asked yet, and the caller
// must close *sock.
Asked reach_session(const char* name, int* sock, int wait_ms) {
  *sock = -1;
  char dir[PATH_MAX];
  sockaddr_un addr;
  if (!session_name_valid(name) || !sessions_directory(dir, sizeof dir) ||
      !socket_path(dir, name, &addr))
    return Asked::kNoSuch;
  switch (connect_to(addr, sock, wait_ms)) {
    case Probe::kLive: return Asked::kAnswered;
    case Probe::kBusy: return Asked::kNotAnswering;
    case Probe::kDead: return Asked::kEnded;
    case Probe::kNone: break;
  }
  return Asked::kNoSuch;
}

// On kAnswered the caller owns *sock, still open, and *fd if a descriptor came with the answer.
// Once connected, every other outcome closes both.
Asked ask_session(const char* name, const Wire& request, Wire* answer, int* fd, int* sock) {
  *fd = -1;
  // One deadline covers connecting and answering: if connecting takes a quarter of kAnswerWait,
  // three quarters remain for the answer.
  int64_t until = clock_milliseconds() + kAnswerWait;
  Asked reached = reach_session(name, sock, kAnswerWait);
  if (reached != Asked::kAnswered) return reached;
  ssize_t size = 0;
  int64_t left = until - clock_milliseconds();
  Got got = Got::kNothing;
  // A spent deadline becomes 0, which still picks up an answer already there; a negative timeout
  // would make poll wait without end.
  if (send_message(*sock, request) && readable_within(*sock, static_cast<int>(left > 0 ? left : 0)))
    got = receive_message(*sock, answer, &size, fd);
  if (got == Got::kMessage) return Asked::kAnswered;
  if (got == Got::kOtherProtocol) {
    close_fd(fd);
    close_fd(sock);
    return other_version(*answer);
  }
  close_fd(fd);
  close_fd(sock);
  return Asked::kNotAnswering;  // busy, stopped, or gone without a word: still there
}

// Returns 1 in every case, so a command can use it directly as its failing exit status.
int say_unanswered(Asked asked, const char* name) {
  switch (asked) {
    case Asked::kEnded: rtl_eprintf("vorn: session %s has ended\n", name); break;
    case Asked::kNotAnswering: rtl_eprintf("vorn: session %s is not answering\n", name); break;
    case Asked::kOtherVersion:
      rtl_eprintf("%s runs %s%s; this is %s: run vorn upgrade %s\n", name,
                  their_version[0] != 0 ? "VORN " : "another VORN", their_version, kProgramVersion, name);
      break;
    case Asked::kNoSuch:
    case Asked::kAnswered: rtl_eprintf("vorn: no session named %s\n", name); break;
  }
  return 1;
}

}  // namespace vorn::linux_platform
