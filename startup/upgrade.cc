// The program's side of an upgrade: which parts' state travels, when it
// cannot, and how a run taken over goes on.
#include "startup/upgrade.h"

#include <iterator>

#include "broadcast/broadcast.h"
#include "control/exit.h"
#include "control/switch.h"
#include "io/history.h"
#include "io/kept_messages.h"
#include "io/keystroke_delivery.h"
#include "io/log_files.h"
#include "io/output_reader.h"
#include "io/output_release.h"
#include "io/output_tail.h"
#include "io/terminal_handover.h"
#include "io/terminal_state.h"
#include "io/terminal_writer.h"
#include "keyboard/command_mode.h"
#include "keyboard/dispatcher.h"
#include "platform/program_state.h"
#include "platform/rtl.h"
#include "platform/status.h"
#include "platform/timers.h"
#include "platform/upgrade.h"
#include "processes/process_table.h"
#include "record/record.h"
#include "settings/settings.h"
#include "startup/initial_processes.h"
#include "startup/session.h"
#include "startup/startup.h"
#include "uw/uw.h"

namespace vorn {

namespace {

// The order is part of the state's layout: a reader expects each field's name at its place and
// refuses the state otherwise, so moving an entry makes builds with the other order incompatible.
const StateSection* const kSections[] = {
    &settings_state,           &control_strings_state,   &process_table_state,
    &terminal_state_section,   &terminal_handover_state, &output_tail_state,
    &history_state,            &kept_messages_state,     &keystroke_delivery_state,
    &log_files_state,          &output_release_state,    &output_reader_state,
    &terminal_writer_state,    &command_mode_state,      &dispatcher_state,
    &record_state,             &exit_state,              &switch_state,
    &uw_state_section,         &broadcast_state,         &startup_state,
    &initial_processes_state,  &session_state};

// A playback runs in the main line, which an exec cannot carry on from.
const char* veto() { return PLAYBACK ? "a playback runs" : nullptr; }

}  // namespace

// Hands out the static table itself, so the caller frees nothing and the pointer stays good for
// the whole run.
const StateSection* const* program_state_sections(int* count) {
  *count = static_cast<int>(std::size(kSections));
  return kSections;
}

void prepare_upgrades() {
  // Passes veto as a function, not its result, so PLAYBACK is read when veto is called. A null
  // answer means no objection; otherwise the text is the reason.
  upgrade_prepare(kSections, static_cast<int>(std::size(kSections)), veto);
}

void resume_if_upgraded(int argc, char** argv) {
  int count = 0;
  const StateSection* const* sections = program_state_sections(&count);
  // False means there was nothing to take over, and the caller goes on with an ordinary start. The
  // sections come from the same table that prepare_upgrades registers, so writer and reader agree
  // within one build.
  if (!upgrade_take_over(argc, argv, sections, count, session_routines(), count_processes)) return;
  // Reached only once the state is in place. It must not come back, or the caller would run an
  // ordinary start over the session just taken over.
  resume_main_line();
}

}  // namespace vorn
