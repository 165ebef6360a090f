// Taking things down: `comp_srv` gives one slot back when its process has
// ended or failed to start; `quit`, the exit handler, deletes every
// pseudo-terminal and gives the user's terminal back. Their messages go to
// standard output, not through the terminal writer.
#include "control/exit.h"

#include <iterator>

#include "control/pseudo_terminal.h"
#include "io/history.h"
#include "io/keystroke_delivery.h"
#include "io/lent_terminal.h"
#include "io/log_files.h"
#include "io/terminal_handover.h"
#include "io/terminal_writer.h"
#include "io/uw_functions.h"
#include "platform/logical_names.h"
#include "platform/platform.h"
#include "platform/program_state.h"
#include "platform/pty.h"
#include "platform/rtl.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "processes/process_table.h"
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

// The slot's pseudo-terminal, if the start got that far (one that failed
// early leaves PY_CHN 0), what it left unread logged first. A failed delete
// is said with `delete_failed`, a format of the status.
void delete_pty(int slot, const char* delete_failed) {
  if (PY_CHN[slot] == 0) return;
  cancel_pty_io(PY_CHN[slot]);
  log_left_over(slot);
  ST = ptd_delete(PY_CHN[slot]);
  if (failed(ST)) rtl_printf(delete_failed, ST);
}

// The slot's buffer block, if its start got that far (tpline not null).
void free_block(int slot) {
  if (tpline[slot] == nullptr) return;
  ST = lib_free_vm_page(kBlockPages, buffer_block(slot));
  if (failed(ST)) rtl_printf("[LIB$FREE_VM_PAGE failed - status %%X%.8X]\n", ST);
}

// Why a slot's process is taken down: it ended (the slot is given back), or
// the program exits (the table stays as it is for the closing steps).
enum class SlotEnd { process_ended, program_exit };

// What each owner keeps for the slot's process, given back once, in order:
// the typed input not yet sent, the pseudo-terminal, the buffer block and the
// slot itself (when the process ended), the log file and the history.
void end_slot(int slot, SlotEnd why) {
  bool ended = why == SlotEnd::process_ended;
  end_keystroke_delivery(slot);
  delete_pty(slot, ended ? "[PTD$DELETE failed in comp_srv - status %%X%.8X]\n"
                         : "[PTD$DELETE pseudo-terminal deletion failed]\n[Status code %%X%.8X]\n");
  if (ended) {
    free_block(slot);
    free_slot(slot);
  }
  stop_logging(slot);
  end_history(slot);
  // What the process set goes with it, off the terminal at the next message.
  if (ended) start_slot_state(slot);
}

}  // namespace

void comp_srv(int slot) {
  if (name[slot] != 0)
    end_slot(slot, SlotEnd::process_ended);
  else
    free_slot(slot);
  if (uw && !mac_command) uw_fun(uw_close_window(slot), 0, 0);
  if (KILL_PROC == slot) KILL_PROC = -1;
  if (CUR == slot) no_current();
  if (SYNCHR_QUIT && count_processes() == 0) rtl_exit(SS_NORMAL);
}

void quit() {
  end_lending();  // before anything of the terminal's is touched
  if (uw && !mac_command) uw_fun(kUwExit, 0, 0);
  if (ovorn_id != 0) {
    const char id[2] = {ovorn_id, 0};
    ST = lib_set_logical("VORN$ID", id, nullptr);
  }
  for (int s = 0; s < NPROC; ++s)
    if (name[s] != 0)
      end_slot(s, SlotEnd::program_exit);
  QUIT_IN_PROGRESS = 1;
  give_back_terminal_state();
  ST = sys_cancel(TT_CHN);
  if (RECORDING) rtl_close(RECORD_FD);
  rtl_printf("\nEnd VORN\n");
  // Last: in the modes it is given back in, the keys that signal do.
  ST = sys_qiow_setmode(TT_CHN, &TT_SAV_CHR);
  if (failed(ST)) rtl_printf("[SYS$QIO /setmode/ failed]\n");
}

void reset_exit_state() {
  QUIT_IN_PROGRESS = 0;
  ovorn_id = 0;
}

namespace {

const StateField kStateFields[] = {
    {"QUIT_IN_PROGRESS", &QUIT_IN_PROGRESS, sizeof QUIT_IN_PROGRESS},
    {"ovorn_id", &ovorn_id, sizeof ovorn_id},
};

const StateRoutine kStateRoutines[] = {
    {"comp_srv", comp_srv},
};

}  // namespace

const StateSection exit_state = {.name = "exit",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields)),
                                 .routines = kStateRoutines,
                                 .routine_count = static_cast<int>(std::size(kStateRoutines))};

}  // namespace vorn
