// Keystrokes into the pseudo-terminals. Every byte for a process joins what
// already waits for it and goes in, in order, as far as the process takes
// it; the rest waits for that process's XON notice. Typed keys are gathered
// until nothing more is typed ahead, and a run of them joins in one piece,
// so a paste costs one write per buffer, not one per byte. A played-back key
// is waited for behind what waits, so playback never runs ahead of what the
// process has taken.
#include "io/keystroke_delivery.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "io/terminal_handover.h"
#include "io/terminal_writer.h"
#include "platform/program_state.h"
#include "platform/pty.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "platform/timers.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

namespace {

// Room for what waits for one process: the typed bound, and beyond it room
// for the program's own input (played-back keys, stuffed text).
constexpr int kWaitRoom = kTypedWaitBytes + 4096;

// What waits for one slot's process.
struct Waiting {
  Channel chan = 0;          // the pseudo-terminal it waits for; another one means a new process
  char letter = 0;           // that process's name, for the refusal line
  int start = 0;             // waiting_bytes[slot][start, end) wait, oldest first
  int end = 0;
  bool gathered = false;     // typed keys joined since the last write
  bool xon_posted = false;   // the XON request is out: its notice writes the rest
  Iosb xon_iosb;             // the XON request's status: SS_ABORT when it was cancelled
  bool slow = false;         // held the keyboard too long: sets no pace until caught up
  int64_t gone = 0;          // bytes that have left, taken or dropped, since the process began
  int64_t refused = 0;       // typed bytes refused and not yet told
};

Waiting waiting[kMaxSlots];
unsigned char waiting_bytes[kMaxSlots][kWaitRoom];

// The played-back key the main line sleeps for: in once its slot's `gone`
// reaches the mark.
int waited_slot = -1;
int64_t waited_mark = 0;

// The slot the keyboard is held for (its process is taking a paste slowly), or -1.
int held_for = -1;

int waiting_count(const Waiting& w) { return w.end - w.start; }

// The slot's queue, begun afresh when a new process has the slot.
Waiting& queue_for(int slot) {
  Waiting& w = waiting[slot];
  if (w.chan != PY_CHN[slot]) {
    w = Waiting{};
    w.chan = PY_CHN[slot];
    w.letter = name[slot];
  }
  return w;
}

// Adds what fits below `limit` waiting bytes; returns how much that was.
int add(int slot, const void* data, int len, int limit) {
  Waiting& w = queue_for(slot);
  int n = std::min(len, limit - waiting_count(w));
  if (n <= 0) return 0;
  unsigned char* bytes = waiting_bytes[slot];
  // What has gone makes room at the front once it is at least as much as
  // what waits: the move then costs no more than what went, and a queue
  // that never quite empties stays where it began instead of wandering
  // through all its room.
  if (w.end + n > kWaitRoom || (w.start >= 4096 && w.start >= waiting_count(w))) {
    std::memmove(bytes, bytes + w.start, static_cast<size_t>(waiting_count(w)));
    w.end -= w.start;
    w.start = 0;
  }
  std::memcpy(bytes + w.end, data, static_cast<size_t>(n));
  w.end += n;
  return n;
}

void left(Waiting& w, int n) {
  w.start += n;
  w.gone += n;
  if (w.start == w.end) w.start = w.end = 0;
}

void drop_waiting(Waiting& w) {
  left(w, waiting_count(w));
  w.gathered = false;
}

bool typed_ahead() {
  int count = 0;
  ST = sys_qiow_sensemode_typeahead(TT_CHN, &count);
  signal_if_failed(ST);
  return count > 0;
}

// The main line's played-back key is in (or lost): it may go on.
void end_wait() {
  waited_slot = -1;
  ST = sys_wake();
  signal_if_failed(ST);
}

void hold_timer_srv(int slot);
void refused_timer_srv(int slot);

void set_timer(int64_t milliseconds, Ast ast, int slot) {
  ST = sys_setimr(milliseconds, ast, slot);
  signal_if_failed(ST);
}

void cancel_timer(Ast ast, int slot) {
  ST = sys_cantim(ast, slot);
  signal_if_failed(ST);
}

void hold_keyboard(int slot) {
  held_for = slot;
  ST = sys_qiow_setmode_hold(TT_CHN, 1);
  signal_if_failed(ST);
  set_timer(kTypedHoldMs, hold_timer_srv, slot);
}

void release_keyboard() {
  cancel_timer(hold_timer_srv, held_for);
  held_for = -1;
  ST = sys_qiow_setmode_hold(TT_CHN, 0);
  signal_if_failed(ST);
}

// Typed input outruns a process that takes it: the keyboard is read only as
// fast as the process takes it, until it has caught up.
void pace(int slot) {
  Waiting& w = waiting[slot];
  bool caught_up = waiting_count(w) <= kTypedPaceBytes / 2;
  if (caught_up) w.slow = false;
  if (held_for == slot && caught_up)
    release_keyboard();
  else if (held_for < 0 && !w.slow && waiting_count(w) >= kTypedPaceBytes)
    hold_keyboard(slot);
}

void tell_refused(int slot) {
  Waiting& w = waiting[slot];
  if (w.refused == 0) return;
  long long refused = w.refused;
  w.refused = 0;
  say("%s[%lld typed bytes refused: process %c was not taking input]%s", bos, refused, w.letter,
      ceoln);
}

// The process has not caught up within the hold: the keyboard goes on.
void hold_timer_srv(int slot) {
  if (held_for != slot) return;
  waiting[slot].slow = true;
  release_keyboard();
}

// The typing has paused: what was refused is told.
void refused_timer_srv(int slot) { tell_refused(slot); }

// Asks for the slot's XON notice; without one coming nothing can go in, and
// what waited is lost (false).
bool wait_for_xon(int slot) {
  Waiting& w = waiting[slot];
  ST = sys_qio_setmode_xon(PY_CHN[slot], &w.xon_iosb, py_out_xon, slot);
  signal_if_failed(ST);
  if (failed(ST)) {
    drop_waiting(w);
    return false;
  }
  w.xon_posted = true;
  return true;
}

// Writes what waits, through the slot's write buffer, as far as the process
// takes it. A write that fails otherwise loses what waited, after the report;
// false then.
bool write_waiting(int slot) {
  Waiting& w = waiting[slot];
  w.gathered = false;
  if (w.xon_posted) return true;  // its notice writes the rest
  auto* header = reinterpret_cast<PtdBufferHeader*>(otpline[slot] - 4);
  while (waiting_count(w) > 0) {
    int piece = std::min(waiting_count(w), kWriteDataBytes);
    std::memcpy(otpline[slot], waiting_bytes[slot] + w.start, static_cast<size_t>(piece));
    ST = ptd_write(PY_CHN[slot], nullptr, 0, header, piece);
    if (ST == SS_DATAOVERUN) {
      left(w, std::min<int>(header->count, piece));
      return wait_for_xon(slot);
    }
    signal_if_failed(ST);
    if (failed(ST)) {
      drop_waiting(w);
      return false;
    }
    left(w, piece);
  }
  return true;
}

// After a write: the played-back key may be in, the keyboard may change pace.
void after_write(int slot) {
  if (waited_slot == slot && waiting[slot].gone >= waited_mark) end_wait();
  pace(slot);
}

// Typed bytes join what waits for the slot and go in unless more typed input
// is read ahead already; what the bound leaves out is refused.
void send_typed(int slot, const unsigned char* bytes, int len) {
  Waiting& w = queue_for(slot);
  int taken = add(slot, bytes, len, kTypedWaitBytes);
  if (taken < len) {
    w.refused += len - taken;
    set_timer(kRefusedPauseMs, refused_timer_srv, slot);  // told once the typing pauses
  }
  if (taken == 0) return;
  w.gathered = true;
  if (typed_ahead()) return;  // goes with what follows
  write_waiting(slot);
  after_write(slot);
}

}  // namespace

void to_pty(int from_keyboard, unsigned char byte) {
  int slot = CUR;
  redraw_if_covered(slot);
  if (from_keyboard) {
    send_typed(slot, &byte, 1);
    return;
  }
  Waiting& w = queue_for(slot);
  if (add(slot, &byte, 1, kWaitRoom) == 0) return;  // no room even beyond the bound: lost
  int64_t mark = w.gone + waiting_count(w);
  bool wait_can_end = write_waiting(slot);
  pace(slot);
  if (!wait_can_end) return;  // lost after the report: no wake will come
  if (w.gone >= mark) {  // in at once: the write's completion is the wake
    ST = sys_wake();
    signal_if_failed(ST);
  } else {
    waited_slot = slot;  // its XON notice, or the end of the process, wakes us
    waited_mark = mark;
  }
  ST = sys_hiber();
  signal_if_failed(ST);
}

void to_pty_run(const unsigned char* bytes, int len) {
  redraw_if_covered(CUR);
  send_typed(CUR, bytes, len);
}

void send_typed_input() {
  if (typed_ahead()) return;
  for (int slot = 0; slot < kMaxSlots; ++slot) {
    if (!waiting[slot].gathered) continue;
    write_waiting(slot);
    after_write(slot);
  }
}

void py_out_xon(int astprm) {
  int slot = astprm;
  Waiting& w = waiting[slot];
  w.xon_posted = false;
  // Cancelled, or for a process that has gone: what waited went with it.
  if (w.xon_iosb.status == SS_ABORT || w.chan == 0 || w.chan != PY_CHN[slot]) return;
  write_waiting(slot);
  after_write(slot);
}

void type_into(int slot, const char* text, int len) {
  Waiting& w = queue_for(slot);
  w.refused += len - add(slot, text, len, kWaitRoom);
  write_waiting(slot);
  after_write(slot);
}

void end_keystroke_delivery(int slot) {
  Waiting& w = waiting[slot];
  drop_waiting(w);
  w.xon_posted = false;
  w.slow = false;
  if (held_for == slot) release_keyboard();
  if (waited_slot == slot) end_wait();
  tell_refused(slot);  // its timer, still set, then finds nothing to tell
  w.chan = 0;
}

void reset_keystroke_delivery() {
  for (Waiting& w : waiting) w = Waiting{};
  waited_slot = -1;
  waited_mark = 0;
  held_for = -1;
}

namespace {

// Only what waits travels, each queue's bytes from its start.
Waiting staged_waiting[kMaxSlots];
std::vector<unsigned char> staged_bytes[kMaxSlots];
int staged_waited_slot = -1;
int64_t staged_waited_mark = 0;
int staged_held_for = -1;

void write_queues(StateWriter& w) {
  for (int slot = 0; slot < kMaxSlots; ++slot) {
    Waiting moved = waiting[slot];
    moved.end -= moved.start;
    moved.start = 0;
    w.value(moved);
    w.bytes(waiting_bytes[slot] + waiting[slot].start, static_cast<size_t>(moved.end));
  }
  w.value(waited_slot);
  w.value(waited_mark);
  w.value(held_for);
}

bool read_queues(StateReader& r) {
  for (int slot = 0; slot < kMaxSlots; ++slot) {
    Waiting& q = staged_waiting[slot];
    if (!r.value(&q)) return false;
    if (q.start != 0 || q.end < 0 || q.end > kWaitRoom) return r.refuse("a queue longer than its room");
    staged_bytes[slot].resize(static_cast<size_t>(q.end));
    if (!r.bytes(staged_bytes[slot].data(), staged_bytes[slot].size())) return false;
  }
  if (!r.value(&staged_waited_slot) || !r.value(&staged_waited_mark) || !r.value(&staged_held_for))
    return false;
  if (staged_waited_slot < -1 || staged_waited_slot >= kMaxSlots || staged_held_for < -1 ||
      staged_held_for >= kMaxSlots)
    return r.refuse("a slot out of range");
  return true;
}

void apply_queues() {
  for (int slot = 0; slot < kMaxSlots; ++slot) {
    waiting[slot] = staged_waiting[slot];
    if (!staged_bytes[slot].empty())
      std::memcpy(waiting_bytes[slot], staged_bytes[slot].data(), staged_bytes[slot].size());
  }
  waited_slot = staged_waited_slot;
  waited_mark = staged_waited_mark;
  held_for = staged_held_for;
}

const StateRoutine kStateRoutines[] = {
    {"py_out_xon", py_out_xon},
    {"hold_timer_srv", hold_timer_srv},
    {"refused_timer_srv", refused_timer_srv},
};

}  // namespace

const StateSection keystroke_delivery_state = {
    .name = "keystroke queues",
    .write = write_queues,
    .read = read_queues,
    .apply = apply_queues,
    .routines = kStateRoutines,
    .routine_count = static_cast<int>(std::size(kStateRoutines))};

}  // namespace vorn
