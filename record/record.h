// Keystroke recording with timing, and playback at an adjustable speed.
#pragma once

namespace vorn {

extern double last_timestamp;  // seconds: time of the last recorded keystroke

double time_so_far();
void startclock();
double elapsedtime();

// Suspends the main line for `ms` milliseconds; completions keep running.
void msleep(int ms);

// Writes the keystroke (and the pause before it) to the record file.
void record_keystroke(unsigned char byte);

// The playback loop of the main line, its end message, the keyboard unlocked.
void play_back();

}  // namespace vorn
