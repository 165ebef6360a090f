// `vorn history --session=NAME`: the session's program hands over the
// history file itself, and the command reads it.
#include <sys/un.h>
#include <unistd.h>

#include <climits>

#include "platform/history_file.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/session_directory.h"
#include "platform/linux/session_wire.h"

namespace vorn::linux_platform {

Status session_history(const char* name, char letter, int* fd) {
  *fd = -1;
  char dir[PATH_MAX];
  sockaddr_un addr;
  int sock;
  if (!sessions_directory(dir, sizeof dir) || !socket_path(dir, name, &addr) ||
      connect_to(addr, &sock) != Probe::kLive)
    return SS_NOLOGNAM;
  Wire w;
  ssize_t size;
  Status status = SS_NOLOGNAM;
  if (send_message(sock, message(kHistory, letter)) && readable_within(sock, kConnectWait) &&
      receive_message(sock, &w, &size, fd) == Got::kMessage) {
    if (w.kind == kKept) status = static_cast<Status>(w.value);
    else if (w.kind == kRefused) status = SS_NOPRIV;  // another user's session
  }
  close(sock);
  if (!failed(status) && *fd >= 0) return SS_NORMAL;
  close_fd(fd);
  return failed(status) ? status : SS_NOLOGNAM;
}

}  // namespace vorn::linux_platform
