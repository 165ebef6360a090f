// The keyboard cycle: one one-byte read outstanding at a time, and tt_srv,
// which takes each byte through recording, the UW decoder and the delete
// swap, then sends it to the current process or reads it as part of a command.
// A typed byte sent to the process takes the ordinary bytes typed ahead
// behind it along in one run, so a paste costs a completion per read, not per byte.
#include "keyboard/dispatcher.h"

#include <iterator>

#include "broadcast/broadcast.h"
#include "control/exit.h"
#include "io/keystroke_delivery.h"
#include "io/terminal_writer.h"
#include "keyboard/command_keys.h"
#include "keyboard/command_mode.h"
#include "keyboard/keys.h"
#include "platform/program_state.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "platform/typed_run.h"
#include "processes/process_table.h"
#include "record/record.h"
#include "settings/settings.h"
#include "uw/uw.h"

namespace vorn {

unsigned char input_char = 0;
int8_t input_state = 0;
bool input_discarded = false;

namespace {

// A played-back byte is being handled. Its keystroke write is waited for and
// completions run meanwhile; a real keystroke that completes then is held
// here and handled once the played-back byte is done.
bool replaying = false;
bool key_held = false;
unsigned char held_key = 0;
uint16_t held_status = 0;

void post_keyboard_read() {
  ST = sys_qio_readvblk(TT_CHN, &TIOSB, &input_char, 1, tt_srv, 1);
  signal_if_failed(ST);
}

// The configured delete character and DEL trade places.
unsigned char swap_delete(unsigned char byte) {
  if (byte == kDel) return delete_char;
  if (byte == delete_char) return kDel;
  return byte;
}

bool is_command_char(unsigned char byte) { return static_cast<int>(byte) == CTLCHAR; }

// The ordinary bytes typed ahead behind a byte sent to the process.
unsigned char typed_run[4096];

// The bytes that mean something to the dispatcher: a run stops before each,
// and it is read on its own.
RunStops run_stops() {
  RunStops stops;
  if (CTLCHAR >= 0 && CTLCHAR <= 255) stops.add(CTLCHAR);
  stops.add(kDel);
  stops.add(delete_char);
  stops.add(ctrl('q'));  // XON and XOFF: flow control
  stops.add(ctrl('s'));
  return stops;
}

// After a typed byte has gone to the current process: the ordinary bytes
// typed ahead behind it follow in one piece, each recorded as it would be on
// its own. The UW decoder and playback see every byte alone.
void take_typed_run() {
  if (uw || PLAYBACK) return;
  int n = 0;
  ST = sys_qiow_take_typed_run(TT_CHN, typed_run, static_cast<int>(sizeof typed_run), run_stops(), &n);
  signal_if_failed(ST);
  if (n <= 0) return;
  if (RECORDING)
    for (int i = 0; i < n; ++i) record_keystroke(typed_run[i]);
  to_pty_run(typed_run, n);
}

// Every handler starts from state 0 and names another state when it wants one.
void dispatch(int from_keyboard, unsigned char byte, int cur) {
  switch (input_state) {
    case kNormal:
      if (is_command_char(byte)) {
        input_state = kCommandKey;
        return;
      }
      to_pty(from_keyboard, byte);
      if (from_keyboard) take_typed_run();
      return;
    case kCommandKey:
      if (is_command_char(byte)) {
        if (cur < 0) return;  // nothing to send it to: still waiting for a key
        input_state = kNormal;
        to_pty(from_keyboard, byte);
        return;
      }
      input_state = kNormal;
      command_key(cur, byte);
      return;
    case kCreateSub:
    case kCreateTop: {
      int type = input_state;
      input_state = kNormal;
      create_key(cur, type, byte);
      return;
    }
    case kQuitAnswer:
      input_state = kNormal;
      quit_answer(byte);
      return;
    case kKillAnswer:
      input_state = kNormal;
      kill_answer(byte);
      return;
    case kLineCount:
      input_state = kNormal;
      line_count_key(byte);
      return;
    default:
      return;  // no such state: the byte has no effect
  }
}

// One byte: its read status, the playback check, recording, the UW decoder,
// the delete swap, then the dispatcher's state.
void handle_byte(int from_keyboard) {
  ST = TIOSB.status;
  signal_if_failed(ST);

  input_discarded = false;
  if (PLAYBACK && from_keyboard) {
    if (KEYBOARD_LOCKED)
      input_discarded = true;
    else
      PLAYBACK = 0;  // the playback loop stops after its current byte
  }
  if (!keystroke_first_steps(&input_char, &input_discarded)) return;
  if (input_discarded) return;

  input_char = swap_delete(input_char);
  int cur = CUR;
  if (input_state == kNormal && cur < 0) input_state = kCommandKey;
  dispatch(from_keyboard, input_char, cur);
}

void hold_key() {
  key_held = true;
  held_key = input_char;
  held_status = TIOSB.status;
}

void handle_held_key() {
  if (!key_held) return;
  key_held = false;
  input_char = held_key;
  TIOSB.status = held_status;
  tt_srv(1);
}

}  // namespace

bool keystroke_first_steps(unsigned char* byte, bool* discarded) {
  if (RECORDING && !*discarded) record_keystroke(*byte);
  if (!uw) return true;
  // A control character the terminal asked to type is a byte of its own and
  // is handled even when the key it came in is discarded.
  UwDecoded what = uw_decode(byte, *discarded);
  if (what == UwDecoded::replaced) *discarded = false;
  return what != UwDecoded::consumed;
}

void post_term_reads() {
  post_mailbox_read();
  post_keyboard_read();
}

void tt_srv(int from_keyboard) {
  if (QUIT_IN_PROGRESS) return;  // the keyboard is not read again
  if (from_keyboard && replaying) {
    hold_key();  // its read is posted again once it has been handled
    return;
  }
  replaying = !from_keyboard;
  handle_byte(from_keyboard);
  replaying = false;
  send_typed_input();  // unless more typed input is already read ahead
  if (from_keyboard)
    post_keyboard_read();
  else
    handle_held_key();
}

void play_key(unsigned char key) {
  // A real key handled meanwhile leaves its own read status behind.
  TIOSB.status = SS_NORMAL;
  input_char = key;
  tt_srv(0);
}

bool byte_from_playback() { return replaying; }

void reset_keyboard_state() {
  input_char = 0;
  input_state = kNormal;
  input_discarded = false;
  replaying = key_held = false;
  held_key = 0;
  held_status = 0;
}

namespace {

const StateField kStateFields[] = {
    {"input_char", &input_char, sizeof input_char},
    {"input_state", &input_state, sizeof input_state},
    {"input_discarded", &input_discarded, sizeof input_discarded},
    {"replaying", &replaying, sizeof replaying},
    {"key_held", &key_held, sizeof key_held},
    {"held_key", &held_key, sizeof held_key},
    {"held_status", &held_status, sizeof held_status},
};

const StateRoutine kStateRoutines[] = {
    {"tt_srv", tt_srv},
};

}  // namespace

const StateSection dispatcher_state = {.name = "keyboard",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields)),
                                 .routines = kStateRoutines,
                                 .routine_count = static_cast<int>(std::size(kStateRoutines))};

}  // namespace vorn
