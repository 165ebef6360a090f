// Keystroke recording and playback: entry points only, for now.
#include "record/record.h"

namespace vorn {

double last_timestamp = 0;

double time_so_far() { return 0; }
void startclock() {}
double elapsedtime() { return 0; }
void msleep(int) {}
void record_keystroke(unsigned char) {}
void play_back() {}

}  // namespace vorn
