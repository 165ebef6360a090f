// `vorn end NAME`: the session ends as a confirmed quit ends it, attached or
// not, and the command returns once it has.
#include <unistd.h>

#include <climits>

#include "platform/linux/linux_platform.h"
#include "platform/linux/session_directory.h"
#include "platform/linux/session_wire.h"
#include "platform/rtl.h"
#include "platform/session.h"

namespace vorn {

using namespace linux_platform;

int session_end_command(const char* name) {
  char dir[PATH_MAX];
  int sock = -1;
  if (!session_name_valid(name) || !sessions_directory(dir, sizeof dir)) {
    rtl_eprintf("vorn: no session named %s\n", name);
    return 1;
  }
  if (!reach(dir, name, &sock)) return 1;
  if (!send_message(sock, message(kEnd))) {
    rtl_eprintf("vorn: session %s took no request\n", name);
    close(sock);
    return 1;
  }
  // The exit handler may take its time: the answer comes when it is done.
  for (;;) {
    if (!readable_within(sock, -1)) continue;
    Wire w;
    ssize_t size;
    int fd;
    Got got = receive_message(sock, &w, &size, &fd);
    close_fd(&fd);
    if (got == Got::kNothing) continue;
    close(sock);
    if (got == Got::kMessage && w.kind == kEnded) return 0;
    if (got == Got::kMessage && w.kind == kRefused) {
      rtl_eprintf("%s\n", w.text);
      return 1;
    }
    rtl_eprintf("vorn: session %s ended without a word\n", name);
    return 1;
  }
}

}  // namespace vorn
