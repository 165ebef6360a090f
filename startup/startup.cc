// The start-up order and the main line: command line, exit handler, banner,
// then everything the completion routines will need, and finally playback
// or sleep.
#include "startup/startup.h"

#include <cctype>
#include <iterator>

#include "broadcast/broadcast.h"
#include "control/exit.h"
#include "control/switch.h"
#include "io/output_release.h"
#include "io/uw_functions.h"
#include "keyboard/dispatcher.h"
#include "platform/logical_names.h"
#include "platform/privileges.h"
#include "platform/program_state.h"
#include "platform/rtl.h"
#include "platform/status.h"
#include "platform/timers.h"
#include "platform/upgrade.h"
#include "processes/process_table.h"
#include "record/record.h"
#include "settings/settings.h"
#include "startup/command_line.h"
#include "startup/initial_processes.h"
#include "startup/session.h"
#include "startup/terminal.h"
#include "startup/upgrade.h"

namespace vorn {

int32_t NALPH = 26;
int32_t NO_PHY_IO = 0;
uint64_t PRIV = 0;

namespace {

ExitHandlerBlock exit_block;

// Only exit ends the program from here: a stray wake must not.
[[noreturn]] void sleep_for_good() {
  for (;;) {
    ST = main_line_sleep();
    signal_if_failed(ST);
  }
}

void print_banner() {
  if (CTLCHAR < 0)
    rtl_printf("Begin VORN %s %s\n", kVersion, kPlatformWord);
  else if (CTLCHAR <= 31)
    rtl_printf("Begin VORN %s %s\nType control-%c control-h for information\n", kVersion,
               kPlatformWord, std::tolower(CTLCHAR + 64));
  else
    rtl_printf("Begin VORN %s %s\nType %s control-h for information\n", kVersion,
               kPlatformWord, ctlchar_str);
}

// A copy of the program started inside one of our processes learns that
// process's letter, and hides the name from its own subprocesses while it runs.
void take_vorn_id() {
  ST = sys_trnlnm(0, "LNM$PROCESS", "VORN$ID", PSL_C_SUPER, &TRNLNM_ITEM);
  if ((ST & 1) == 0 || trnlnm_string_len != 1) return;
  ovorn_id = trnlnm_string[0];
  ST = lib_delete_logical("VORN$ID", nullptr);
  signal_if_failed(ST);
}

// Broadcasts are intercepted only when OPER may be used; a privilege the user
// does not hold by default stays off.
void set_privileges() {
  ST = lib_getjpi_privs(JPI_PROCPRIV, &PRIV);
  signal_if_failed(ST);
  NO_PHY_IO = (PRIV & PRV_M_PHY_IO) == 0 ? 1 : 0;
  NO_OPER = (PRIV & PRV_M_OPER) == 0 ? 1 : 0;
  ST = lib_getjpi_privs(JPI_IMAGPRIV, &PRIV);
  signal_if_failed(ST);
  BRKTHRU = (PRIV & PRV_M_OPER) != 0 || NO_OPER == 0 ? 1 : 0;
  PRIV = PRV_M_PHY_IO;
  PRIVS = PRV_M_OPER;
  if (NO_PHY_IO) {
    ST = sys_setprv(0, &PRIV, 0);
    signal_if_failed(ST);
  }
  if (NO_OPER) {
    ST = sys_setprv(0, &PRIVS, 0);
    signal_if_failed(ST);
  }
}

// The playback file is opened first: when both name the same file (both
// default to VORN.RECORD), playback reads the old recording while the new
// record file takes its name.
void open_record_and_playback_files() {
  if (PLAYBACK) {
    PLAYBACK_FD = rtl_open(playback_file);
    if (PLAYBACK_FD < 0) {
      rtl_perror(playback_file);
      rtl_exit(0);
    }
  }
  if (RECORDING) {
    RECORD_FD = rtl_creat(record_file);
    if (RECORD_FD < 0) {
      rtl_perror(record_file);
      rtl_exit(0);
    }
    startclock();
  }
}

}  // namespace

int main() {
  exit_block = ExitHandlerBlock{};
  exit_block.handler = quit;
  exit_block.status = &ST;
  process_command_line();
  if (SESSION) {
    start_session();
    prepare_upgrades();
  }
  ST = sys_dclexh(&exit_block);
  signal_if_failed(ST);
  print_banner();
  initialize();
  if (PLAYBACK) play_back(play_key);
  sleep_for_good();
}

void resume_main_line() {
  exit_block = ExitHandlerBlock{};
  exit_block.handler = quit;
  exit_block.status = &ST;
  ST = sys_dclexh(&exit_block);
  signal_if_failed(ST);
  set_switch_request_sink(serve_switch_request);
  prepare_upgrades();
  sleep_for_good();
}

void initialize() {
  NALPH = last_name - first_name + 1;
  // Every slot free, no letter mapped, the per-slot kept values at their start.
  reset_process_table();
  set_switch_request_sink(serve_switch_request);
  take_vorn_id();
  set_privileges();
  get_tt_info();
  if (uw) uw_fun(kUwStart, 0, 0);
  start_up();
  open_record_and_playback_files();
  post_term_reads();
}

void reset_startup_state() {
  NALPH = 26;
  NO_PHY_IO = 0;
  PRIV = 0;
  exit_block = ExitHandlerBlock{};
}

namespace {

const StateField kStateFields[] = {
    {"NALPH", &NALPH, sizeof NALPH},
    {"NO_PHY_IO", &NO_PHY_IO, sizeof NO_PHY_IO},
    {"PRIV", &PRIV, sizeof PRIV},
};

}  // namespace

const StateSection startup_state = {.name = "startup",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
