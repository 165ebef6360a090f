// Command mode: one line read at the "Cmd>" prompt, whose first letter sets
// the emit string (S, G) or the save-print length (P, A) of the current
// process or of every slot.
#include "keyboard/command_mode.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "io/terminal_writer.h"
#include "keyboard/dispatcher.h"
#include "keyboard/keys.h"
#include "platform/program_state.h"
#include "platform/rtl.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "processes/process_table.h"
#include "record/record.h"
#include "settings/settings.h"

namespace vorn {

char cmdlin[128];

namespace {

constexpr int kLineMax = 126;  // a NUL still fits behind it
constexpr uint32_t kNoTerminator = 0;
constexpr unsigned char kBackspace = 8;
constexpr int kEmitMax = 6;
constexpr int kSavePrintMin = 100;

// The characters after the command letter, up to a NUL or carriage return,
// at most six of them.
void set_emit(int slot, const char* text) {
  std::memset(emitchr[slot], 0, sizeof emitchr[slot]);
  int n = 0;
  while (n < kEmitMax && text[n] != 0 && text[n] != '\r') {
    emitchr[slot][n] = text[n];
    ++n;
  }
  EMITLEN[slot] = n;
}

// The decimal number after the command letter, leading blanks skipped. A
// line without one reads as 0, which lies outside the accepted lengths.
int read_number(const char* text) {
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (end == text) return 0;
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

// Outside 100..4096 the whole save area is shown.
int32_t save_print_length(int n) {
  return n >= kSavePrintMin && n <= kSaveAreaBytes ? n : kSaveAreaBytes;
}

// The line's next keystroke, from where its + came: the playback file, or
// the terminal, one waited byte at a time. False when there is none (the
// playback file is over, or the terminal gave nothing); a failing read also
// sets `failed_read`.
bool next_key(bool played, unsigned char* key, bool* failed_read) {
  if (played) return next_played_key(key);
  ST = sys_qiow_readvblk(TT_CHN, &TIOSB, reinterpret_cast<char*>(key), 1, kNoTerminator);
  signal_if_failed(ST);
  *failed_read = failed(ST);
  return !*failed_read && TIOSB.count == 1;
}

// The line into cmdlin, one keystroke at a time: each is recorded and seen
// by the UW decoder like any other, so the terminal's requests typed in the
// middle of the line are acted on and are not part of it. Return ends the
// line, DEL and backspace erase the last character, and what goes beyond the
// buffer is dropped. A failing read leaves the line empty: it was never ended.
void read_line() {
  bool played = byte_from_playback();
  bool failed_read = false;
  int n = 0;
  unsigned char key;
  while (next_key(played, &key, &failed_read)) {
    bool discarded = false;
    if (!keystroke_first_steps(&key, &discarded)) continue;
    if (key == '\r') break;
    if (key == kDel || key == kBackspace) {
      if (n > 0) cmdlin[--n] = 0;
    } else if (n < kLineMax) {
      cmdlin[n++] = static_cast<char>(key);
    }
  }
  if (failed_read) std::memset(cmdlin, 0, sizeof cmdlin);
}

}  // namespace

void cmdmode(int cur) {
  term_msg("\r\nCmd>");
  std::memset(cmdlin, 0, sizeof cmdlin);
  read_line();
  // The terminal does not echo while the program runs.
  term_msg(cmdlin);

  const char* rest = cmdlin + 1;
  switch (ascii_upper(cmdlin[0])) {
    case 'S':
      if (cur >= 0) set_emit(cur, rest);
      break;
    case 'G':
      for (int s = 0; s < kMaxSlots; ++s) set_emit(s, rest);
      break;
    case 'P': {
      int n = read_number(rest);
      rtl_printf("[Setting save print to (%d)\n", n);
      if (cur >= 0) ECHLEN[cur] = save_print_length(n);
      break;
    }
    case 'A': {
      int n = read_number(rest);
      rtl_printf("[Setting save prints to (%d)\n", n);
      for (int s = 0; s < kMaxSlots; ++s) ECHLEN[s] = save_print_length(n);
      break;
    }
    default:
      break;
  }
}

void reset_command_mode() { std::memset(cmdlin, 0, sizeof cmdlin); }

namespace {

const StateField kStateFields[] = {
    {"cmdlin", &cmdlin, sizeof cmdlin},
};

}  // namespace

const StateSection command_mode_state = {.name = "command mode",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
