// `vorn end NAME`: the session ends as a confirmed quit ends it, attached or
// not, and the command returns once it has.
#include <poll.h>

#include <cerrno>

#include "platform/linux/linux_platform.h"
#include "platform/linux/session_ask.h"
#include "platform/linux/session_wire.h"

namespace vorn {

using namespace linux_platform;

namespace {

// The session's answer once its end is done: the exit handler may take its
// time, so there is no limit. Empty (kind 0) when it went without a word or
// the wait failed.
Wire final_answer(int sock) {
  for (;;) {
    Wire w{};
    ssize_t size;
    int fd;
    pollfd p{sock, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return Wire{};
    }
    Got got = receive_message(sock, &w, &size, &fd);
    close_fd(&fd);
    if (got == Got::kNothing) continue;
    return got == Got::kMessage ? w : Wire{};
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
  if (w.kind == kTaken) w = final_answer(sock);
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
