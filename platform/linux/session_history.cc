// `vorn history --session=NAME`: the session's program hands over the
// history file itself, and the command reads it.
#include "platform/history_file.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/session_ask.h"
#include "platform/linux/session_wire.h"

namespace vorn::linux_platform {

Status session_history(const char* name, char letter, int* fd) {
  Wire w;
  int sock;
  Asked asked = ask_session(name, message(kHistory, letter), &w, fd, &sock);
  close_fd(&sock);
  if (asked == Asked::kNotAnswering) return SS_TIMEOUT;
  if (asked == Asked::kOtherVersion) {
    say_unanswered(asked, name);
    return SS_OTHERVERSION;
  }
  if (asked != Asked::kAnswered) return SS_NOLOGNAM;
  Status status = SS_NOLOGNAM;
  if (w.kind == kKept) status = static_cast<Status>(w.value);
  else if (w.kind == kRefused) status = SS_NOPRIV;  // another user's session
  if (!failed(status) && *fd >= 0) return SS_NORMAL;
  close_fd(fd);
  return failed(status) ? status : SS_NOLOGNAM;
}

}  // namespace vorn::linux_platform
