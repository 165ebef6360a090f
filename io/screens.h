// A process's last screen drawn again from its newest output when it comes
// back on the screen (--screens): under the switch's message, the newest
// lines that fit, counted as the rows they wrap to, ending with its prompt.
#pragma once

#include <cstdint>

namespace vorn {

// Where the newest `rows` rows of `tail` begin, on a window `cols` wide: the
// start of the oldest line that still fits whole, lines counted as the rows
// they wrap to, the bytes after the last line end taking the last row.
int64_t screen_start(const unsigned char* tail, int64_t len, int rows, int cols);

// Whether the slot's coming on the screen draws its last screen: asked for,
// not in UW mode, a program not drawing a full screen, a history kept, and
// a terminal there to draw on.
bool draws_screen(int slot);

// What to draw of the slot under `message_rows` rows of messages, the cursor
// on the row below them: the newest of its output that fits in the rows left,
// with a row kept for the line that says how much more it printed while away
// than is drawn (`more`; 0: no such line). Counts the slot as seen again.
struct ScreenPart {
  const unsigned char* data;
  int64_t len;
  int64_t more;
};
ScreenPart last_screen(int slot, int message_rows);

}  // namespace vorn
