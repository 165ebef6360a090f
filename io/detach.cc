// Letting a session's terminal go. From then on nothing is shown: the output
// reader keeps what would have been, until an attach shows it, and no full
// save area holds a process.
#include "io/detach.h"

#include <cstdio>

#include "io/lent_terminal.h"
#include "io/output_reader.h"
#include "io/terminal_handover.h"
#include "io/terminal_writer.h"
#include "io/uw_functions.h"
#include "platform/session.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

void release_terminal(const char* why) {
  end_lending();  // a pager on this terminal goes with it
  if (uw && !mac_command) uw_fun(kUwExit, 0, 0);
  give_back_terminal_state();
  if (!uw) term_msg(bos);  // the attach command's line starts a fresh one
  ST = sys_cancel(TT_CHN);
  ST = sys_qiow_setmode(TT_CHN, &TT_SAV_CHR);  // a hung-up terminal takes nothing: no matter
  DETACHED = 1;
  ST = session_detach(why);
  signal_if_failed(ST);
  run_on_held_areas();
}

void detach_session() {
  if (!SESSION || DETACHED) return;
  char line[256];
  std::snprintf(line, sizeof line, "[Detached from session %s; to come back: vorn attach %s]",
                session_name, session_name);
  release_terminal(line);
}

}  // namespace vorn
