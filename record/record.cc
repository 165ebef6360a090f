// Keystroke recording and playback. Recording writes nothing yet, and a
// playback ends at once, as with an empty file, so that the keyboard is
// never left locked.
#include "record/record.h"

#include <cstdio>

#include "io/terminal_writer.h"
#include "startup/settings.h"
#include "startup/startup.h"

namespace vorn {

double last_timestamp = 0;

double time_so_far() { return 0; }
void startclock() {}
double elapsedtime() { return 0; }
void msleep(int) {}
void record_keystroke(unsigned char) {}

void play_back() {
  rtl_close(PLAYBACK_FD);
  PLAYBACK = 0;
  std::snprintf(buf, sizeof buf, "%s[Vorn: playback ended]%s", bos, ceoln);
  term_msg(buf);
  KEYBOARD_LOCKED = 0;
}

}  // namespace vorn
