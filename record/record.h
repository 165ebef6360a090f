// Keystroke recording with timing, and playback at an adjustable speed.
//
// The record file is a byte stream of items: a keystroke is its byte, a
// typed backslash is two backslashes, a pause mark is a backslash, a decimal
// number of tenths of a second and a newline (the wait before the next
// keystroke), and a backslash followed at once by a newline is nothing.
#pragma once

#include <cstdint>

namespace vorn {

extern int32_t RECORD_FD;      // the record file, opened at start
extern int32_t PLAYBACK_FD;    // the playback file, opened at start
extern double last_timestamp;  // seconds: time of the last recorded keystroke

// Seconds on a clock that never jumps, to the millisecond.
double time_so_far();
// Takes the time of the last recorded keystroke from now.
void startclock();
// Seconds since the last recorded keystroke.
double elapsedtime();

// Suspends the main line for `ms` milliseconds, all of them, while
// completions keep running. Below 1 it returns at once.
void msleep(int ms);

// Writes the keystroke (and the pause before it) to the record file. After
// a failing write recording stops, and the screen says so once.
void record_keystroke(unsigned char byte);

// Takes one played-back key as if it were typed (the keyboard's handler).
using PlayedKeySink = void (*)(unsigned char key);

// The playback loop of the main line, each key handed to `type_key`; then its
// end message, the keyboard unlocked.
void play_back(PlayedKeySink type_key);

// The next keystroke of the playback file, after the pauses before it;
// false when playback is to end (the file's end, a broken item, a failing
// read, or a real key that ended it). Command mode takes its line from here
// when its + was played back.
bool next_played_key(unsigned char* key);

// The milliseconds a pause mark's text asks for at the gear `gear`: the
// leading decimal number in tenths (0 when there is none) times 100 / gear,
// truncated toward zero and held within an int; 0 with gear negative.
int pause_milliseconds(const char* text, float gear);

// Recording and playback back to their state at load, for tests.
void reset_record_state();

struct StateSection;
extern const StateSection record_state;  // the record's part of a handed-over run

}  // namespace vorn
