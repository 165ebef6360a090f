// The one place a slot's output reaches the screen: saved output first, then
// the chunk in the read buffer; then a process's switch request, if one is
// waiting in the job table, handed up to the switch; then the slot's next read.
// A request no lookup has seen is acted on a while after the job table's
// change comes in.
#include "io/output_release.h"

#include <iterator>
#include <string>

#include "io/history.h"
#include "io/kept_messages.h"
#include "io/output_reader.h"
#include "io/output_tail.h"
#include "io/screens.h"
#include "io/terminal_handover.h"
#include "io/terminal_writer.h"
#include "platform/job_table_watch.h"
#include "platform/logical_names.h"
#include "platform/program_state.h"
#include "platform/status.h"
#include "platform/timers.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

uint8_t super_ac_mode = PSL_C_SUPER;

namespace {

SwitchRequestSink switch_request_sink = nullptr;

void write_chunk(int slot) { to_term(tpline[slot], COUNT[slot], slot); }

void show_output(int slot) {
  if (BUFLEN[slot] == 0) {
    write_chunk(slot);
    return;
  }
  // With active-output buffering the area already holds this chunk and what
  // was shown before it: only the chunk is new.
  if (BUFMOD[slot] == 1) {
    write_chunk(slot);
    return;
  }
  unsigned char* area = save_area(slot);
  if (ECHNEW[slot] != 1) {
    to_term(area, BUFLEN[slot], slot);
  } else {
    if (BUFLEN[slot] <= ECHLEN[slot])
      to_term(area, BUFLEN[slot], slot);
    else
      to_term(area + BUFLEN[slot] - ECHLEN[slot], ECHLEN[slot], slot);
    ECHNEW[slot] = 0;
  }
  if (BUFMOD2[slot] == 0)
    BUFLEN[slot] = 0;
  else
    BUFMOD[slot] = 1;
  if (blocked[slot] == 1) write_chunk(slot);
}

// After an area of `area` bytes, how much older output it let go while the
// process ran on: what of it the history still holds, and where to read it.
void tell_run_on(int slot, int64_t area) {
  if (RUNON_LEN[slot] == 0 || DETACHED) return;
  long long older = RUNON_LEN[slot];
  RUNON_LEN[slot] = 0;
  // A history that could not be made or written holds none of it.
  uint64_t size = keeps_history(slot) ? HISTORY_SIZE : 0;
  uint64_t room = size > static_cast<uint64_t>(area) ? size - area : 0;
  long long kept = room < static_cast<uint64_t>(older) ? static_cast<long long>(room) : older;
  char letter = name[slot];
  if (kept == 0)
    say("%s[Process %c: %lld older bytes not kept]%s", bos, letter, older, ceoln);
  else if (kept < older)
    say("%s[Process %c: %lld more bytes in its history, %lld older gone: vorn history %c]%s", bos,
        letter, kept, older - kept, ascii_lower(letter), ceoln);
  else
    say("%s[Process %c: %lld more bytes in its history: vorn history %c]%s", bos, letter, kept,
        ascii_lower(letter), ceoln);
}

// Odd when `logical` is defined in the job table; its value is then in
// trnlnm_string, NUL-terminated.
bool look_up(const char* logical) {
  ST = sys_trnlnm(0, "LNM$JOB", logical, super_ac_mode, &TRNLNM_ITEM);
  if ((ST & 1) == 0) return false;
  trnlnm_string[trnlnm_string_len] = 0;
  return true;
}

// VORN$SWITCH names the process to go to, VORN$STUFF the text to type into
// it; both are deleted first, so each request is acted on once.
void act_on_request(int slot) {
  if (!look_up("VORN$SWITCH") || trnlnm_string_len != 1) return;
  ST = lib_delete_logical("VORN$SWITCH", "LNM$JOB");
  char target = ascii_upper(trnlnm_string[0]);
  // A value of its own: the switch's release looks up requests into the
  // translation buffer again before the text is typed.
  std::string text;
  if (look_up("VORN$STUFF")) {
    ST = lib_delete_logical("VORN$STUFF", "LNM$JOB");
    text = trnlnm_string;
  }
  if (target < first_name || target > last_name) return;
  mode[slot] = 'w';
  if (switch_request_sink != nullptr) switch_request_sink(target, text.c_str());
}

// The slot whose output term_out showed last, -1 before any: a request that
// no lookup after output has seen is that slot's, as its lookup would have
// found it.
int last_shown = -1;
bool change_posted = false;

// The job table is looked at once per turn of the loop, so the output that
// follows a request can be read and shown before its change is seen. Once
// the change is in, the requester has this long to show more output, whose
// lookup acts on the request in its usual order; then it is acted on anyway,
// so that a request is never left waiting for output that may not come.
constexpr int kLateRequestMs = 500;

void late_request_srv(int) {
  int slot = last_shown;
  if (slot >= 0 && name[slot] != 0) act_on_request(slot);
}

void job_table_srv(int);

// The job table's change is asked for once the table is open, and again
// after each change.
void ask_for_change() {
  if (change_posted) return;
  change_posted = (sys_qio_job_table_change(job_table_srv, 0) & 1) != 0;
}

void job_table_srv(int) {
  change_posted = false;
  ST = sys_setimr(kLateRequestMs, late_request_srv, 0);
  signal_if_failed(ST);
  ask_for_change();
}

// After what the slot had to show: its switch request, and its next read.
void after_release(int slot) {
  last_shown = slot;
  act_on_request(slot);
  ask_for_change();
  if (py_post[slot] == 0) {
    queue_pty_read(slot);
    py_post[slot] = 1;
  }
  blocked[slot] = 0;
}

}  // namespace

void set_switch_request_sink(SwitchRequestSink sink) { switch_request_sink = sink; }

void term_out(int slot) {
  int64_t area = BUFLEN[slot];
  show_output(slot);
  tell_run_on(slot, area);
  AWAY_LEN[slot] = 0;
  after_release(slot);
}

// What the area saved, and a chunk held back, are in the drawing already.
// What the program said while the terminal was away comes before it too, so
// that the drawing ends at the bottom with the prompt.
void screen_out(int slot, int message_rows) {
  ScreenPart part = last_screen(slot, message_rows + kept_message_count());
  RUNON_LEN[slot] = part.more;
  tell_run_on(slot, part.len);
  show_kept_messages();
  // Where the drawing starts, what the program had set is not known: it
  // starts at the default rendition, and what it set is put back after it.
  begin_message();
  if (part.len > 0) to_term(part.data, static_cast<int>(part.len), slot);
  end_message();
  if (BUFMOD2[slot] == 0) BUFLEN[slot] = 0;
  else BUFMOD[slot] = 1;
  ECHNEW[slot] = 0;
  after_release(slot);
}

void reset_output_release() {
  last_shown = -1;
  change_posted = false;
}

namespace {

// Whether a change of the job table is asked for does not travel: the new
// program asks for it again at its first release.
const StateField kStateFields[] = {
    {"super_ac_mode", &super_ac_mode, sizeof super_ac_mode},
    {"last_shown", &last_shown, sizeof last_shown},
};

const StateRoutine kStateRoutines[] = {
    {"late_request_srv", late_request_srv},
    {"job_table_srv", job_table_srv},
};

}  // namespace

const StateSection output_release_state = {
    .name = "output release",
    .fields = kStateFields,
    .field_count = static_cast<int>(std::size(kStateFields)),
    .routines = kStateRoutines,
    .routine_count = static_cast<int>(std::size(kStateRoutines))};

}  // namespace vorn
