// Taking things down: `comp_srv` gives one slot back when its process has
// ended or failed to start; `quit`, the exit handler, deletes every
// pseudo-terminal and gives the user's terminal back. Their messages go to
// standard output, not through the terminal writer.
#include "processes/exit.h"

#include "io/history.h"
#include "io/keystroke_delivery.h"
#include "io/log_files.h"
#include "io/terminal_handover.h"
#include "io/terminal_state.h"
#include "io/terminal_writer.h"
#include "io/uw_functions.h"
#include "platform/platform.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "processes/pseudo_terminal.h"
#include "record/record.h"  // up: the exit handler, the run's last step, closes the record file
#include "settings/settings.h"

namespace vorn {

int32_t QUIT_IN_PROGRESS = 0;
char ovorn_id = 0;

namespace {

// Cancels the pseudo-terminal's outstanding I/O, saying why when it cannot.
void cancel_pty_io(Channel chan) {
  ST = ptd_cancel(chan);
  if (!failed(ST)) return;
  switch (ST) {
    case SS_NOPRIV:
      rtl_printf("[PTD$CANCEL failed - no privilege]\n");
      break;
    case SS_DEVOFFLINE:
      rtl_printf("[PTD$CANCEL failed - device offline]\n");
      break;
    case SS_IVCHAN:
      rtl_printf("[PTD$CANCEL failed - invalid i/o channel]\n");
      break;
    default:
      rtl_printf("[PTD$CANCEL failed-unexpected error. Code %%X%.8X]\n", ST);
      break;
  }
}

// The slot's pseudo-terminal and buffer block, each only if the start got
// that far (a start that failed early leaves PY_CHN 0 or tpline null).
void release_pty(int slot) {
  if (PY_CHN[slot] != 0) {
    cancel_pty_io(PY_CHN[slot]);
    log_left_over(slot);
    ST = ptd_delete(PY_CHN[slot]);
    if (failed(ST)) rtl_printf("[PTD$DELETE failed in comp_srv - status %%X%.8X]\n", ST);
  }
  if (tpline[slot] != nullptr) {
    ST = lib_free_vm_page(kBlockPages, buffer_block(slot));
    if (failed(ST)) rtl_printf("[LIB$FREE_VM_PAGE failed - status %%X%.8X]\n", ST);
  }
}

}  // namespace

void comp_srv(int slot) {
  bool was_in_use = name[slot] != 0;
  if (was_in_use) drop_typed_input(slot);
  if (was_in_use) release_pty(slot);
  free_slot(slot);
  if (uw && !mac_command) uw_fun(uw_close_window(slot), 0, 0);
  if (KILL_PROC == slot) KILL_PROC = -1;
  if (was_in_use) stop_logging(slot);
  if (was_in_use) end_history(slot);
  // What the process set goes with it, off the terminal at the next message.
  start_terminal_state(slot);
  if (CUR == slot) CUR = -1;
  if (SYNCHR_QUIT && count_processes() == 0) rtl_exit(SS_NORMAL);
}

void quit() {
  if (uw && !mac_command) uw_fun(kUwExit, 0, 0);
  if (ovorn_id != 0) {
    const char id[2] = {ovorn_id, 0};
    ST = lib_set_logical("VORN$ID", id, nullptr);
  }
  for (int s = 0; s < NPROC; ++s) {
    if (name[s] == 0) continue;
    if (PY_CHN[s] != 0) {
      cancel_pty_io(PY_CHN[s]);
      log_left_over(s);
      ST = ptd_delete(PY_CHN[s]);
      if (failed(ST))
        rtl_printf("[PTD$DELETE pseudo-terminal deletion failed]\n[Status code %%X%.8X]\n", ST);
    }
    stop_logging(s);
  }
  QUIT_IN_PROGRESS = 1;
  give_back_terminal_state();
  ST = sys_cancel(TT_CHN);
  ST = sys_qiow_setmode(TT_CHN, &TT_SAV_CHR);
  if (failed(ST)) rtl_printf("[SYS$QIO /setmode/ failed]\n");
  if (RECORDING) rtl_close(RECORD_FD);
  rtl_printf("\nEnd VORN\n");
}

void reset_exit_state() {
  QUIT_IN_PROGRESS = 0;
  ovorn_id = 0;
}

}  // namespace vorn
