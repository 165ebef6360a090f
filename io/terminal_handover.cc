// The user's terminal follows the process it shows. What goes to it goes
// through the terminal writer, which follows it, so the user's terminal's
// state is always what was written; the title stack is the one thing kept
// apart, as only this program pushes and pops the user's title.
#include "io/terminal_handover.h"

#include <cstring>
#include <iterator>

#include "io/terminal_state.h"
#include "io/terminal_writer.h"
#include "platform/platform.h"
#include "platform/program_state.h"
#include "platform/pty.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

int8_t SHOWN = -1;
uint8_t TITLE_SAVED = 0;
uint8_t REDRAW_WANTED[kMaxSlots];

namespace {

constexpr char kSaveTitle[] = "\x1b[22;0t";
constexpr char kRestoreTitle[] = "\x1b[23;0t";
constexpr int kChangeMax = kDifferenceMax + kTitleMax + 32;
static_assert(kChangeMax <= kHandoverBytes, "a give-back fits what the platform writes");

int message_depth = 0;  // messages begun and not ended: one made of pieces is framed once

bool terminal_followed() { return !uw && !terminal_away(); }

void add(char* out, int& n, const char* text) {
  size_t len = std::strlen(text);
  std::memcpy(out + n, text, len);
  n += static_cast<int>(len);
}

// The title of `to` on the user's terminal: its own set (the user's saved
// first), or the user's own back, popped and pushed again for the next.
int title_change(const TermState& to, char* out) {
  int n = 0;
  if (same_title(TERM_STATE, to)) return 0;
  if (to.title_kind == 0) {
    if (!TITLE_SAVED) return 0;
    add(out, n, kRestoreTitle);
    add(out, n, kSaveTitle);
    return n;
  }
  if (!TITLE_SAVED) add(out, n, kSaveTitle);
  TITLE_SAVED = 1;
  add(out, n, "\x1b]");
  out[n++] = static_cast<char>(to.title_kind);
  out[n++] = ';';
  std::memcpy(out + n, to.title, to.title_len);
  n += to.title_len;
  out[n++] = '\x07';
  return n;
}

void match(int slot, unsigned parts) {
  SHOWN = static_cast<int8_t>(slot);
  if (!terminal_followed()) return;
  char out[kChangeMax];
  int n = state_difference(TERM_STATE, SLOT_STATE[slot], parts, out);
  n += title_change(SLOT_STATE[slot], out + n);
  if (n > 0) to_term(out, n, slot);
}

// The bytes that give the terminal back, and the terminal taken as at the
// defaults. Only reads and formats, for a crash's handler too.
int give_back_bytes(char* out) {
  if (uw) return 0;
  if (terminal_away()) {
    // Gone already: the next one taken starts at the defaults.
    TITLE_SAVED = 0;
    fresh_terminal();
    return 0;
  }
  static const TermState kDefaults;
  int n = state_difference(TERM_STATE, kDefaults, kAllParts, out);
  if (TITLE_SAVED) add(out, n, kRestoreTitle);
  TITLE_SAVED = 0;
  fresh_terminal();
  return n;
}

// After a stop: the terminal starts again at the defaults (the shell may
// have reset it meanwhile), in the shown process's state.
int take_again_bytes(char* out) {
  if (!terminal_followed() || SHOWN < 0) return 0;
  fresh_terminal();
  int n = state_difference(TERM_STATE, SLOT_STATE[SHOWN], kAllParts, out);
  n += title_change(SLOT_STATE[SHOWN], out + n);
  follow_terminal(reinterpret_cast<const unsigned char*>(out), n);
  return n;
}

}  // namespace

void follow_output(int slot, const unsigned char* data, int count) {
  // The ESC of a title may have gone out at the end of the chunk before.
  bool after_escape = slot == CUR && escape_pending(slot) && escape_pending(-1);
  follow_slot(slot, data, count);
  if (!title_may_begin(slot) || TITLE_SAVED || !terminal_followed()) return;
  if (after_escape) {
    // The terminal's ESC becomes the save's, and a new one takes its place.
    static constexpr char kSaveAfterEscape[] = "[22;0t\x1b";
    to_term(kSaveAfterEscape, sizeof kSaveAfterEscape - 1, slot);
  } else if (terminal_between_sequences()) {
    // Never inside a sequence the current process has begun on the terminal.
    to_term(kSaveTitle, sizeof kSaveTitle - 1, slot);
  } else {
    return;
  }
  TITLE_SAVED = 1;
}

void match_modes(int slot) { match(slot, kScreenPart | kModesPart); }

void match_state(int slot) { match(slot, kAllParts); }

void begin_message() {
  if (message_depth++ > 0 || !terminal_followed()) return;
  TermState readable = TERM_STATE;
  readable.rendition = Rendition{};
  readable.g[0] = 'B';
  readable.shifted = 0;
  char out[kDifferenceMax];
  int n = state_difference(TERM_STATE, readable, kRenditionPart, out);
  if (n > 0) to_term(out, n, CUR);
}

void end_message() {
  if (--message_depth > 0 || SHOWN < 0) return;
  match_state(SHOWN);
}

void give_back_terminal_state() {
  char out[kChangeMax];
  int n = give_back_bytes(out);
  // A terminal already gone takes nothing: no matter, it is given back all the same.
  if (n > 0) ST = sys_qiow_writevblk(TT_CHN, &TIOSB, out, n);
  SHOWN = -1;
}

void start_slot_state(int slot) {
  start_terminal_state(slot);
  REDRAW_WANTED[slot] = 0;
}

void redraw_full_screen(int slot) {
  REDRAW_WANTED[slot] = 0;
  if (name[slot] == 0 || !full_screen(slot)) return;
  // A program that cannot be asked keeps its screen as it is: not worth a word.
  ST = ptd_redraw(PY_CHN[slot]);
}

void cover_screen() {
  if (!uw && CUR >= 0 && full_screen(CUR)) REDRAW_WANTED[CUR] = 1;
}

void redraw_if_covered(int slot) {
  if (slot >= 0 && REDRAW_WANTED[slot]) redraw_full_screen(slot);
}

void hand_terminal_state_to_platform() {
  sys_terminal_handover(give_back_bytes, take_again_bytes);
}

void reset_terminal_handover() {
  SHOWN = -1;
  TITLE_SAVED = 0;
  message_depth = 0;
  for (uint8_t& wanted : REDRAW_WANTED) wanted = 0;
  reset_terminal_state();
}

namespace {

const StateField kStateFields[] = {
    {"SHOWN", &SHOWN, sizeof SHOWN},
    {"TITLE_SAVED", &TITLE_SAVED, sizeof TITLE_SAVED},
    {"REDRAW_WANTED", &REDRAW_WANTED, sizeof REDRAW_WANTED},
};

}  // namespace

const StateSection terminal_handover_state = {.name = "terminal handover",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
