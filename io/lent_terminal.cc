// Lending the terminal to the pager and taking it back, by the pager's end
// or before the terminal goes.
#include "io/lent_terminal.h"

#include "io/terminal_handover.h"
#include "io/terminal_writer.h"
#include "platform/pager.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

Status lend_terminal(int input, int slot, Ast done) {
  give_back_terminal_state();
  TermChars lent = TT_SAV_CHR;
  lent.extended |= TT_CHR.extended & TT2_M_BRDCSTMBX;
  Status status = lib_run_pager(input, &lent, done, name[slot]);
  if (failed(status)) return status;
  VIEWED = slot;
  LENT = 1;
  no_current();
  return status;
}

void take_terminal_back() {
  LENT = 0;
  VIEWED = -1;
  ST = sys_qiow_setmode(TT_CHN, &TT_CHR);
  signal_if_failed(ST);
}

void end_lending() {
  if (!LENT) return;
  lib_end_pager();
  LENT = 0;
  // The process viewed is on the screen again, unless it ended meanwhile.
  if (VIEWED >= 0) CUR = VIEWED;
  VIEWED = -1;
}

}  // namespace vorn
