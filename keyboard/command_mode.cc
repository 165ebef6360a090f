// Command mode: one line read at the "Cmd>" prompt, whose first letter sets
// the emit string (S, G) or the save-print length (P, A) of the current
// process or of every slot.
#include "keyboard/command_mode.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "io/terminal_writer.h"
#include "keyboard/command_keys.h"
#include "keyboard/dispatcher.h"
#include "processes/process_table.h"
#include "record/record.h"
#include "startup/settings.h"
#include "startup/startup.h"
#include "startup/terminal.h"

namespace vorn {

char cmdlin[128];

namespace {

constexpr int kLineMax = 126;              // the terminator and a NUL still fit behind it
constexpr uint32_t kReturnOnly = 1u << '\r';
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

// The line into cmdlin: from the playback file when the + came from there,
// else from the keyboard. Its bytes are keystrokes too, and are recorded.
void read_line() {
  int len = 0;
  bool terminated = false;
  if (byte_from_playback()) {
    len = play_back_line(cmdlin, kLineMax, &terminated);
  } else {
    ST = sys_qiow_readvblk(TT_CHN, &TIOSB, cmdlin, kLineMax, kReturnOnly);
    signal_if_failed(ST);
    terminated = !failed(ST);
    len = terminated ? std::min<int>(TIOSB.count, kLineMax) : 0;
  }
  if (RECORDING) record_line(cmdlin, len, terminated);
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

}  // namespace vorn
