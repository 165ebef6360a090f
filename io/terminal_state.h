// The state a program leaves a terminal in, beyond what is on its screen: a
// small set of modes (cursor keys, keypad, mouse reports, bracketed paste,
// the alternate screen...), the rendition, the character sets, the cursor's
// style and the window title. Followed in each slot's output as it is read,
// and in what is written to the user's terminal; the bytes that take a
// terminal from one state to another.
#pragma once

#include <cstdint>

#include "processes/process_table.h"

namespace vorn {

// A colour of the rendition: kind 0 the default, 1 one of the 16 named
// (index in r), 2 one of the 256 (index in r), 3 a direct one (r, g, b).
struct Colour {
  uint8_t kind = 0, r = 0, g = 0, b = 0;
  bool operator==(const Colour&) const = default;
};

// The graphic rendition in force: attributes as bits (bit n: SGR n, for
// 1 2 3 5 6 7 8 9), the underline's style (0 none, 1 single, 2 double,
// 3..5 curly, dotted, dashed), overline, and the three colours.
struct Rendition {
  uint16_t attributes = 0;
  uint8_t underline = 0;
  uint8_t overline = 0;
  Colour fg, bg, ul;
  bool operator==(const Rendition&) const = default;
};

// The modes followed, one bit each.
enum Mode : uint32_t {
  kCursorKeys = 1u << 0,      // ?1: application cursor keys
  kOrigin = 1u << 1,          // ?6
  kAutowrap = 1u << 2,        // ?7 (on by default)
  kCursorBlink = 1u << 3,     // ?12
  kCursorShown = 1u << 4,     // ?25 (on by default)
  kMouseX10 = 1u << 5,        // ?9
  kMouseNormal = 1u << 6,     // ?1000
  kMouseHilite = 1u << 7,     // ?1001
  kMouseButton = 1u << 8,     // ?1002
  kMouseAny = 1u << 9,        // ?1003
  kFocusEvents = 1u << 10,    // ?1004
  kMouseUtf8 = 1u << 11,      // ?1005
  kMouseSgr = 1u << 12,       // ?1006
  kMouseUrxvt = 1u << 13,     // ?1015
  kMousePixels = 1u << 14,    // ?1016
  kBracketedPaste = 1u << 15, // ?2004
  kAltScreen = 1u << 16,      // ?1049, ?1047, ?47
  kKeypad = 1u << 17,         // ESC =: application keypad
  kInsert = 1u << 18,         // CSI 4 h
  kNewline = 1u << 19,        // CSI 20 h
};
constexpr uint32_t kDefaultModes = kAutowrap | kCursorShown;

// What a cursor save (ESC 7, and entering the alternate screen by ?1049)
// keeps and its restore brings back.
struct SavedCursor {
  Rendition rendition;
  uint16_t g[2] = {'B', 'B'};
  uint8_t shifted = 0;
  uint8_t origin = 0;
};

constexpr int kTitleMax = 200;  // bytes of a window title kept; longer ones are cut

struct TermState {
  uint32_t modes = kDefaultModes;
  Rendition rendition;
  uint16_t g[2] = {'B', 'B'};  // designations of G0 and G1: final byte, an intermediate above
  uint8_t shifted = 0;         // SO: G1 is in use
  uint8_t cursor_style = 0;    // CSI N SP q
  uint8_t title_kind = 0;      // 0: none set (the user's own), else the OSC's number, '0' or '2'
  uint8_t title_len = 0;
  char title[kTitleMax] = {};
  SavedCursor saved;
};

// Where a stream stands inside a control sequence, and its parameters.
struct StreamParser {
  static constexpr int kMaxParams = 32;
  uint8_t seen = 0;          // a Seen (terminal_state.cc)
  uint8_t marker = 0;        // CSI: a private marker (< = > ?); ESC: its first intermediate
  uint8_t intermediate = 0;  // CSI: an intermediate byte; ESC: a second one
  uint8_t count = 0;         // parameters begun
  uint32_t colons = 0;       // bit i: parameter i follows a colon (a subparameter)
  uint16_t params[kMaxParams] = {};
  uint8_t title_len = 0;     // OSC: the text so far
  char title[kTitleMax] = {};
  bool titled = false;       // a window title was set in what was followed
};

extern TermState SLOT_STATE[kMaxSlots];  // the terminal state each slot's program has set
extern TermState TERM_STATE;             // the user's terminal's state, as written to it

// The slot's new process starts at the defaults.
void start_terminal_state(int slot);

// Follows a chunk of the slot's output; a sequence may be split over chunks.
void follow_slot(int slot, const unsigned char* data, int count);

// Whether the slot's output followed since last asked set a window title,
// or ends inside one begun: the user's own is to be saved before it is
// written.
bool title_may_begin(int slot);

// Whether the slot's output (-1: what was written to the user's terminal)
// ends in an ESC whose sequence is still to come.
bool escape_pending(int slot);

// Follows a chunk written to the user's terminal.
void follow_terminal(const unsigned char* data, int count);

// Whether what was written to the user's terminal ends between sequences,
// where bytes of the program's own may go.
bool terminal_between_sequences();

// The user's terminal at the defaults: given back, or newly taken.
void fresh_terminal();

// Follows `data` from `state` in a parser of its own, for tests and for
// working out what a change does.
void follow_state(TermState& state, StreamParser& parser, const unsigned char* data, int count);

inline bool full_screen(int slot) { return (SLOT_STATE[slot].modes & kAltScreen) != 0; }
inline bool terminal_full_screen() { return (TERM_STATE.modes & kAltScreen) != 0; }

// Which parts of a state a difference writes.
enum Part : unsigned {
  kScreenPart = 1,     // the alternate screen
  kModesPart = 2,      // the modes, the cursor's style
  kRenditionPart = 4,  // the rendition and the character sets
};
constexpr unsigned kAllParts = kScreenPart | kModesPart | kRenditionPart;

// The bytes that take a terminal in state `from` to state `to`, in the
// parts asked for (the title apart): the screen first, as leaving the
// alternate one restores a saved cursor, then the modes, then the rendition
// and character sets. Nothing where they agree. `out` holds
// kDifferenceMax; returns the count. Only reads and formats (a crash's
// handler calls it).
constexpr int kDifferenceMax = 512;
int state_difference(const TermState& from, const TermState& to, unsigned parts, char* out);

// Whether two states show the same window title.
bool same_title(const TermState& a, const TermState& b);

// Every slot and the user's terminal at the defaults, for tests.
void reset_terminal_state();

struct StateSection;
extern const StateSection terminal_state_section;  // the terminal states' part of a handed-over run

}  // namespace vorn
