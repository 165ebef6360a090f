// `vorn sessions`: each live session says its own line; with --names, only
// the names, for scripts and shell completion.
#include <climits>

#include "platform/linux/linux_platform.h"
#include "platform/linux/session_ask.h"
#include "platform/linux/session_directory.h"
#include "platform/linux/session_wire.h"
#include "platform/rtl.h"
#include "platform/session.h"

namespace vorn {

using namespace linux_platform;

int session_list_command(bool names_only) {
  char dir[PATH_MAX];
  char names[64][kSessionNameMax + 1];
  int count = sessions_directory(dir, sizeof dir) ? live_sessions(dir, names, 64) : 0;
  if (names_only) {
    for (int i = 0; i < count; ++i) rtl_printf("%s\n", names[i]);
    return 0;
  }
  if (count == 0) rtl_printf("No sessions\n");
  // One that does not answer in time is shown as such rather than holding up
  // the rest of the list; one that has ended meanwhile is left out.
  for (int i = 0; i < count; ++i) {
    Wire w;
    int fd, sock;
    Asked asked = ask_session(names[i], message(kList), &w, &fd, &sock);
    close_fd(&fd);
    close_fd(&sock);
    if (asked == Asked::kAnswered && w.kind == kListed)
      rtl_printf("%s\n", w.text);
    else if (asked == Asked::kOtherVersion)
      rtl_printf("%-16s speaks another protocol  VORN %s: run vorn upgrade %s\n", names[i],
                 w.kind == kOtherVersion ? w.text : "?", names[i]);
    else if (asked == Asked::kAnswered || asked == Asked::kNotAnswering)
      rtl_printf("%-16s not answering\n", names[i]);
  }
  return 0;
}

}  // namespace vorn
