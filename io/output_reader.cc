// Reads each process's output a chunk at a time and, by the slot's output
// mode, shows it, saves it, discards it or holds it back. A slot with no read
// posted stops its process's output where it is, losing nothing.
#include "io/output_reader.h"

#include <cstring>
#include <iterator>

#include "io/history.h"
#include "io/keystroke_delivery.h"
#include "io/log_files.h"
#include "io/output_release.h"
#include "io/output_tail.h"
#include "io/terminal_handover.h"
#include "io/terminal_writer.h"
#include "platform/platform.h"
#include "platform/program_state.h"
#include "platform/pty.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

namespace {

const PtdBufferHeader* read_header(int slot) {
  return reinterpret_cast<const PtdBufferHeader*>(tpline[slot] - 4);
}

// The chunk into the save area. A full area lets its oldest bytes go to make
// room, so it keeps the newest and its length does not change. Returns how
// many bytes it let go.
int keep_newest(int slot) {
  unsigned char* area = save_area(slot);
  int count = COUNT[slot];
  int dropped = 0;
  if (BUFLEN[slot] + count >= kSaveAreaBytes) {
    std::memmove(area, area + count, static_cast<size_t>(BUFLEN[slot] - count));
    BUFLEN[slot] -= count;
    dropped = count;
  }
  std::memcpy(area + BUFLEN[slot], tpline[slot], static_cast<size_t>(count));
  BUFLEN[slot] += count;
  return dropped;
}

// Whether a buffer-mode process goes on past a full save area: asked for on
// the command line, always while a session has no terminal attached, where
// no one is there to release it, and for the process the pager shows, which
// must not wait on the user reading its past.
bool runs_on(int slot) { return RUN_ON != 0 || DETACHED != 0 || slot == VIEWED; }

// Buffer mode: save the chunk and read on. A full area holds the chunk, or,
// running on, keeps the newest bytes and counts the older ones it let go.
void save_or_hold(int slot) {
  if (BUFLEN[slot] + COUNT[slot] >= kSaveAreaBytes && !runs_on(slot)) {
    py_post[slot] = 0;
    blocked[slot] = 1;
    return;
  }
  RUNON_LEN[slot] += keep_newest(slot);
  queue_pty_read(slot);
  py_post[slot] = 1;
  blocked[slot] = 0;
}

// The mode the slot's output follows now. With no terminal attached, or the
// terminal lent to the pager, nothing can be shown: what would be shown is
// saved instead, as buffer mode saves it; so is what the viewed process
// writes, whatever its mode.
char mode_now(int slot) {
  if (slot == VIEWED) return 'b';
  if (terminal_away() && (slot == CUR || mode[slot] == 'p')) return 'b';
  return mode[slot];
}

}  // namespace

void queue_pty_read(int slot) {
  ST = ptd_read(PY_CHN[slot], py_srv, slot, tpline[slot] - 4, kReadBufferLength);
  signal_if_failed(ST);
}

void run_on_held_areas() {
  for (int s = 0; s < NPROC; ++s) {
    if (name[s] == 0 || !blocked[s] || py_post[s] != 0) continue;
    char m = mode_now(s);
    if (m != 'w' && m != 'o' && m != 'p') save_or_hold(s);
  }
}

void post_pty_reads(int slot) {
  if (INIT == 1) return;
  if (name[slot] == 0) return;
  queue_pty_read(slot);
  // The first input of a new terminal: the system answers it with a login.
  if (proc_type[slot] == kTopLevel) type_into(slot, "\r", 1);
}

void py_srv(int slot) {
  py_post[slot] = 0;
  if (name[slot] == 0) return;  // a read cancelled when the process ended
  ST = read_header(slot)->status;
  signal_if_failed(ST);
  COUNT[slot] = read_header(slot)->count;
  log_output(slot, tpline[slot], COUNT[slot]);
  keep_output(slot, tpline[slot], COUNT[slot]);
  follow_output(slot, tpline[slot], COUNT[slot]);
  keep_tail(slot, tpline[slot], COUNT[slot], slot != CUR || terminal_away());

  if (slot != CUR || DETACHED) {
    switch (mode_now(slot)) {
      case 'p':
        break;
      case 'w':
        blocked[slot] = 1;
        return;
      case 'o':
        blocked[slot] = 1;
        queue_pty_read(slot);
        py_post[slot] = 1;
        return;
      default:  // 'b', and any unknown letter: saving loses nothing
        save_or_hold(slot);
        return;
    }
  }
  // Active-output buffering: a copy of shown output, keeping the newest bytes.
  if (BUFMOD[slot] == 1) keep_newest(slot);
  term_out(slot);
}

namespace {

const StateRoutine kStateRoutines[] = {
    {"py_srv", py_srv},
};

}  // namespace

const StateSection output_reader_state = {.name = "output reader",
                                 .routines = kStateRoutines,
                                 .routine_count = static_cast<int>(std::size(kStateRoutines))};

}  // namespace vorn
