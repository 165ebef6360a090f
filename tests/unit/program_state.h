// A new machine and the program as loaded: the recording platform and the
// state of every part back to their start values, before each unit test.
#pragma once

#include "broadcast/broadcast.h"
#include "control/exit.h"
#include "control/switch.h"
#include "io/history.h"
#include "io/kept_messages.h"
#include "io/keystroke_delivery.h"
#include "io/log_files.h"
#include "io/output_release.h"
#include "io/terminal_handover.h"
#include "io/terminal_handover.h"
#include "io/terminal_writer.h"
#include "keyboard/command_mode.h"
#include "keyboard/dispatcher.h"
#include "platform/fake/fake_history_file.h"
#include "platform/fake/fake_platform.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "record/record.h"
#include "settings/settings.h"
#include "startup/command_line.h"
#include "startup/startup.h"
#include "uw/uw.h"

namespace vorn {

inline void reset_program_state() {
  fake::reset();
  reset_status();
  reset_settings();
  reset_command_line();
  reset_process_table();
  reset_startup_state();
  reset_keyboard_state();
  reset_command_mode();
  reset_record_state();
  reset_exit_state();
  reset_broadcast_state();
  reset_terminal_writer();
  reset_kept_messages();
  reset_log_files();
  reset_history();
  reset_terminal_handover();
  fake::forget_histories();
  reset_keystroke_delivery();
  reset_uw_state();
  // The processes' switch requests go where the program sends them at start.
  set_switch_request_sink(serve_switch_request);
}

}  // namespace vorn
