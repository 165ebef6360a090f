// `vorn sessions`: each live session says its own line; with --names, only
// the names, for scripts and shell completion.
#include <sys/un.h>
#include <unistd.h>

#include <climits>

#include "platform/linux/linux_platform.h"
#include "platform/linux/session_directory.h"
#include "platform/linux/session_wire.h"
#include "platform/rtl.h"
#include "platform/session.h"

namespace vorn {

using namespace linux_platform;

// A list answers at once from a session that runs; one that takes longer is
// shown as not answering rather than holding up the rest of the list.
constexpr int kListWait = 2000;

int session_list_command(bool names_only) {
  char dir[PATH_MAX];
  char names[64][kSessionNameMax + 1];
  int count = sessions_directory(dir, sizeof dir) ? live_sessions(dir, names, 64) : 0;
  if (names_only) {
    for (int i = 0; i < count; ++i) rtl_printf("%s\n", names[i]);
    return 0;
  }
  if (count == 0) rtl_printf("No sessions\n");
  for (int i = 0; i < count; ++i) {
    sockaddr_un addr;
    int sock;
    if (!socket_path(dir, names[i], &addr) || connect_to(addr, &sock) != Probe::kLive) continue;
    Wire w;
    ssize_t size;
    int fd = -1;
    if (send_message(sock, message(kList)) && readable_within(sock, kListWait) &&
        receive_message(sock, &w, &size, &fd) == Got::kMessage && w.kind == kListed)
      rtl_printf("%s\n", w.text);
    else
      rtl_printf("%-16s not answering\n", names[i]);  // busy, or stopped: still there
    close_fd(&fd);
    close(sock);
  }
  return 0;
}

}  // namespace vorn
