// Every byte the user types, one read at a time: recorded, seen by the UW
// decoder, delete-swapped, then sent to the current process or taken as part
// of a command according to the dispatcher's state.
#pragma once

#include <cstdint>

namespace vorn {

// Dispatcher states.
constexpr int8_t kNormal = 0;        // typing goes to the current process
constexpr int8_t kCommandKey = 1;    // the next byte is a command key
constexpr int8_t kCreateSub = 2;     // after C-n: the letter of a subprocess
constexpr int8_t kCreateTop = 3;     // after C-t: the letter of a top-level process
constexpr int8_t kQuitAnswer = 4;    // after C-z: y or n
constexpr int8_t kKillAnswer = 5;    // after C-k: y or n
constexpr int8_t kLineCount = 6;     // after C-g: digits of a line count

extern unsigned char input_char;     // the keyboard read's buffer and the byte being handled
extern int8_t input_state;           // the dispatcher's state
extern bool input_discarded;         // the byte being handled is dropped (locked playback)

// Posts the first mailbox read and the first keyboard read.
void post_term_reads();

// Handles one byte: from the keyboard (1) or from playback (0).
void tt_srv(int from_keyboard);

// Handles `key` from playback as tt_srv handles a byte read from the keyboard.
void play_key(unsigned char key);

// The steps every keystroke takes first, whether the dispatcher or the line
// of command mode takes it: recorded unless discarded, then seen by the UW
// decoder, which may rewrite it. False when the decoder consumed it; a byte
// the decoder replaced is no longer discarded.
bool keystroke_first_steps(unsigned char* byte, bool* discarded);

// Whether the byte being handled came from playback, so that what it leads
// to (the line of command mode) is taken from the playback file too.
bool byte_from_playback();

// The dispatcher's state back to its start values, for tests.
void reset_keyboard_state();

struct StateSection;
extern const StateSection dispatcher_state;  // the keyboard's part of a handed-over run

}  // namespace vorn
