// `vorn end NAME`: the session ends as a confirmed quit ends it, attached or
// not, and the command returns once it has.
#include <poll.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/linux_platform.h"
#include "platform/linux/session_ask.h"
#include "platform/linux/session_wire.h"
#include "platform/rtl.h"
#include "platform/session.h"

namespace vorn {

using namespace linux_platform;

namespace {

// Waits for the session's answer once its end is done: the exit handler may
// take its time, so there is no limit. False, with errno, when the wait
// itself fails; an empty answer (kind 0) when the session went without a word.
bool final_answer(int sock, Wire* w) {
  for (;;) {
    *w = Wire{};
    pollfd p{sock, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    ssize_t size;
    int fd;
    Got got = receive_message(sock, w, &size, &fd);
    close_fd(&fd);
    if (got == Got::kNothing) continue;
    if (got != Got::kMessage) *w = Wire{};
    return true;
  }
}

}  // namespace

int session_end_command(const char* name) {
  Wire w;
  int fd, sock;
  Asked asked = ask_session(name, message(kEnd), &w, &fd, &sock);
  close_fd(&fd);
  if (asked != Asked::kAnswered) return say_unanswered(asked, name);
  // The session says it has taken the request, then ends.
  if (w.kind == kTaken && !final_answer(sock, &w)) {
    rtl_eprintf("vorn: cannot wait for session %s to end: %s\n", name, std::strerror(errno));
    close_fd(&sock);
    return 1;
  }
  close_fd(&sock);
  if (w.kind == kEnded) return 0;
  if (w.kind == kRefused) {
    rtl_eprintf("%s\n", w.text);
    return 1;
  }
  rtl_eprintf("vorn: session %s ended without a word\n", name);
  return 1;
}

}  // namespace vorn
