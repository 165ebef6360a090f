// Drawing a process's last screen from its newest output: finding, from the
// end, the lines that fit in the rows under the switch's messages, each as
// wide as the columns its text reaches (control sequences take none), then
// writing them with the line that says how much more its history holds.
#include "io/screens.h"

#include <cstdio>

#include "io/history.h"
#include "io/output_tail.h"
#include "io/terminal_state.h"
#include "io/terminal_writer.h"
#include "platform/platform.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

namespace {

constexpr unsigned char kEsc = 0x1b;

// Columns the line data[from, to) reaches: printable bytes (a character's
// continuation bytes aside) move on one, a tab to the next multiple of 8, a
// carriage return back to the start; escape and control sequences take none.
int64_t line_width(const unsigned char* data, int64_t from, int64_t to) {
  int64_t col = 0, widest = 0;
  for (int64_t i = from; i < to; ++i) {
    unsigned char c = data[i];
    if (c == kEsc && i + 1 < to && data[i + 1] == '[') {
      for (i += 2; i < to && (data[i] < 0x40 || data[i] > 0x7e); ++i) {}
    } else if (c == kEsc && i + 1 < to && data[i + 1] == ']') {
      for (i += 2; i < to && data[i] != 0x07 && !(data[i] == kEsc); ++i) {}
    } else if (c == kEsc) {
      ++i;
    } else if (c == '\r') {
      col = 0;
    } else if (c == '\b') {
      if (col > 0) --col;
    } else if (c == '\t') {
      col = (col / 8 + 1) * 8;
    } else if (c >= 0x20 && c != 0x7f && (c < 0x80 || c >= 0xc0)) {
      ++col;
    }
    if (col > widest) widest = col;
  }
  return widest;
}

int64_t rows_of(int64_t width, int cols) { return width == 0 ? 1 : (width + cols - 1) / cols; }

// The user's window: false when it cannot be told or is too small to draw in.
bool window(int* rows, int* cols) {
  TermChars sensed{};
  ST = sys_qiow_sensemode(TT_CHN, &sensed);
  if (failed(ST)) return false;
  *rows = static_cast<int>(sensed.basic >> 24);
  *cols = sensed.width;
  return *rows >= 2 && *cols >= 1;
}

}  // namespace

int64_t screen_start(const unsigned char* tail, int64_t len, int rows, int cols) {
  int64_t used = 0;
  int64_t fits = len;  // the start of the oldest line that fits so far
  for (int64_t end = len;;) {
    int64_t start = end;
    while (start > 0 && tail[start - 1] != '\n') --start;
    used += rows_of(line_width(tail, start, end), cols);
    if (used > rows) return fits;
    fits = start;
    if (start == 0) return 0;
    end = start - 1;  // the line before ends at this one's line feed
  }
}

bool draws_screen(int slot) {
  if (!SCREENS || uw || full_screen(slot) || HISTORY_SIZE == 0 || !keeps_history(slot) ||
      terminal_away())
    return false;
  int len = 0;
  output_tail(slot, &len);
  return len > 0;
}

ScreenPart last_screen(int slot, int message_rows) {
  int rows = 0, cols = 0;
  if (!window(&rows, &cols)) rows = 24, cols = 80;
  int len = 0;
  const unsigned char* tail = output_tail(slot, &len);
  // No more of it than the history keeps.
  int64_t kept = static_cast<int64_t>(HISTORY_SIZE) < len ? static_cast<int64_t>(HISTORY_SIZE) : len;
  tail += len - kept;
  int free_rows = rows - message_rows;
  int64_t start = free_rows > 0 ? screen_start(tail, kept, free_rows, cols) : kept;
  int64_t more = AWAY_LEN[slot] - (kept - start);
  if (more > 0 && free_rows > 1) {
    start = screen_start(tail, kept, free_rows - 1, cols);
    more = AWAY_LEN[slot] - (kept - start);
  }
  AWAY_LEN[slot] = 0;
  return ScreenPart{tail + start, kept - start, more > 0 ? more : 0};
}

}  // namespace vorn
