// Taking over the user's terminal: its channel and broadcast mailbox, the
// characteristics found at start (kept for the exit) and the ones the program
// runs with.
#include "startup/terminal.h"

#include "broadcast/broadcast.h"
#include "io/terminal_handover.h"
#include "io/terminal_writer.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "settings/settings.h"

namespace vorn {

void get_tt_info() {
  ST = lib_asn_wth_mbx("SYS$COMMAND", 256, 256, &TT_CHN, &TT_MB_CHN);
  signal_if_failed(ST);
  hand_terminal_state_to_platform();
  take_tt();
}

void take_tt() {
  ST = sys_qiow_sensemode(TT_CHN, &TT_CHR);
  signal_if_failed(ST);
  TT_SAV_CHR = TT_CHR;

  // No echo, no escape sequences or host flow control; control-S and
  // control-Q go to the driver only when flow control was asked for.
  TT_CHR.basic &= ~(TT_M_NOECHO | TT_M_ESCAPE | TT_M_HOSTSYNC | TT_M_TTSYNC);
  TT_CHR.basic |= TT_M_NOECHO;
  if (flow_control == 1) TT_CHR.basic |= TT_M_TTSYNC;
  TT_CHR.extended |= TT2_M_PASTHRU;
  // Broadcasts come through the mailbox instead of across the screen.
  if (BRKTHRU == 1) {
    TT_CHR.basic |= TT_M_MBXDSABL | TT_M_NOBRDCST;
    TT_CHR.extended |= TT2_M_BRDCSTMBX;
  }

  ST = sys_qiow_setmode(TT_CHN, &TT_CHR);
  signal_if_failed(ST);
}

}  // namespace vorn
