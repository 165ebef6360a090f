// Starting a session and attaching its terminal (detaching is io/detach.h).
// While none is attached the output reader saves what would have been shown;
// an attach switches to the process that was current, which releases it as
// any switch does.
#include "startup/session.h"

#include <cstdio>
#include <iterator>

#include "control/process_list.h"
#include "control/switch.h"
#include "io/detach.h"
#include "io/kept_messages.h"
#include "io/output_release.h"
#include "io/terminal_state.h"
#include "io/terminal_writer.h"
#include "io/uw_functions.h"
#include "keyboard/dispatcher.h"
#include "platform/platform.h"
#include "platform/program_state.h"
#include "platform/rtl.h"
#include "platform/session.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"
#include "startup/terminal.h"

namespace vorn {

namespace {

// What was kept while no one was attached: the process that was current is
// switched to, and print-mode processes show theirs as print mode would have.
void show_what_was_kept() {
  if (CUR >= 0) {
    char letter = name[CUR];
    no_current();
    mov_to(letter, uw ? 0 : 1, "", kSwitchOnly);
  } else {
    if (!uw) term_msg(clr);
    diag();
  }
  for (int s = 0; s < NPROC; ++s) {
    if (name[s] > 0 && s != CUR && mode[s] == 'p' && (blocked[s] || BUFLEN[s] > 0)) term_out(s);
  }
}

// A UW terminal newly attached knows none of the windows: it is told that
// UW mode begins, each process's window is opened again, and the next output
// names its window.
void open_uw_windows() {
  uw_fun(kUwStart, 0, 0);
  uwLastWin = -1;
  for (int s = 0; s < NPROC; ++s)
    if (name[s] > 0) uw_fun(uw_open_window(s), 0, 0);
}

}  // namespace

void start_session() {
  if (session_name[0] == 0 && failed(session_default_name(session_name, sizeof session_name))) {
    rtl_eprintf("vorn: this terminal's name cannot name a session; give one: --session=NAME\n");
    rtl_exit(0);
  }
  ST = session_create(session_name, session_routines());
  signal_if_failed(ST);
}

const SessionRoutines* session_routines() {
  static const SessionRoutines routines = {attach_srv, hangup_srv, end_srv, describe_processes};
  return &routines;
}

void hangup_srv(int) { detach_session(); }

void end_srv(int) { rtl_exit(SS_NORMAL); }

void attach_srv(int) {
  if (!session_terminal_waiting()) return;
  if (!DETACHED) {
    char line[256];
    std::snprintf(line, sizeof line, "[Session %s was attached from another terminal]",
                  session_name);
    release_terminal(line);
  }
  ST = session_take();
  if (failed(ST)) return;
  DETACHED = 0;
  input_state = kNormal;
  fresh_terminal();  // a terminal newly taken; the switch to come puts it where the process is
  take_tt();
  if (uw) open_uw_windows();
  post_term_reads();
  show_what_was_kept();
  show_kept_messages();
}

void describe_processes(char* out, int size) {
  char entries[kMaxSlots * 4 + 1];
  process_entries(entries, sizeof entries);
  std::snprintf(out, static_cast<size_t>(size), entries[0] != 0 ? "[Processes:%s]" : "[No processes]",
                entries);
}

namespace {

const StateRoutine kStateRoutines[] = {
    {"attach_srv", attach_srv},
    {"hangup_srv", hangup_srv},
    {"end_srv", end_srv},
};

}  // namespace

const StateSection session_state = {.name = "session",
                                 .routines = kStateRoutines,
                                 .routine_count = static_cast<int>(std::size(kStateRoutines))};

}  // namespace vorn
