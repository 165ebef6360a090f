// Follows each slot's output, and what is written to the user's terminal, for
// the private modes that switch a terminal to the alternate screen and back
// (ESC [ ? 1049 h / l, and the older 1047 and 47) and for a full reset
// (ESC c), which leaves it too.
#include "io/full_screen.h"

#include <cstring>
#include <iterator>

#include "io/terminal_writer.h"
#include "platform/pty.h"
#include "platform/status.h"
#include "settings/settings.h"
#include "state/program_state.h"

namespace vorn {

uint8_t FULL_SCREEN[kMaxSlots];
uint8_t TERM_FULL_SCREEN = 0;

namespace {

constexpr unsigned char kEsc = 0x1b;

enum class Seen : uint8_t { kText, kEscape, kControl, kPrivate, kOther };

// Where a stream of output stands inside a control sequence.
struct Parser {
  Seen seen = Seen::kText;
  uint32_t number = 0;   // the parameter being read, capped
  bool screen = false;   // a parameter so far names the alternate screen
};
Parser parsers[kMaxSlots];
Parser term_parser;

constexpr uint32_t kNumberCap = 100000;

bool names_alternate_screen(uint32_t n) { return n == 1049 || n == 1047 || n == 47; }

void begin_sequence(Parser& p, Seen seen) {
  p.seen = seen;
  p.number = 0;
  p.screen = false;
}

// One byte of a private-mode sequence: parameters, then its final byte.
void private_mode_byte(uint8_t& full, Parser& p, unsigned char c) {
  if (c >= '0' && c <= '9') {
    p.number = p.number * 10 + (c - '0');
    if (p.number > kNumberCap) p.number = kNumberCap;
    return;
  }
  if (c == ';' || (c >= 0x40 && c <= 0x7e)) {
    p.screen = p.screen || names_alternate_screen(p.number);
    p.number = 0;
  }
  if (c < 0x40) return;  // a separator, an intermediate byte
  if (c == 'h' && p.screen) full = 1;
  if (c == 'l' && p.screen) full = 0;
  p.seen = Seen::kText;
}

void byte(uint8_t& full, Parser& p, unsigned char c) {
  if (c == kEsc) {
    p.seen = Seen::kEscape;
    return;
  }
  // Cancel and substitute end a sequence; other controls inside one act
  // on their own and leave it going.
  if (c == 0x18 || c == 0x1a) {
    p.seen = Seen::kText;
    return;
  }
  if (c < 0x20) return;
  switch (p.seen) {
    case Seen::kText:
      return;
    case Seen::kEscape:
      if (c == '[') {
        begin_sequence(p, Seen::kControl);
        return;
      }
      if (c == 'c') full = 0;  // a full reset
      // An intermediate byte keeps the escape sequence going to its final byte.
      p.seen = c >= 0x20 && c <= 0x2f ? Seen::kEscape : Seen::kText;
      return;
    case Seen::kControl:
      if (c == '?') {
        begin_sequence(p, Seen::kPrivate);
        return;
      }
      p.seen = c >= 0x40 && c <= 0x7e ? Seen::kText : Seen::kOther;
      return;
    case Seen::kOther:
      if (c >= 0x40 && c <= 0x7e) p.seen = Seen::kText;
      return;
    case Seen::kPrivate:
      private_mode_byte(full, p, c);
      return;
  }
}

void follow(uint8_t& full, Parser& p, const unsigned char* data, int count) {
  const unsigned char* end = data + count;
  while (data < end) {
    // Plain text is skipped whole up to the next escape.
    if (p.seen == Seen::kText) {
      const void* esc = std::memchr(data, kEsc, static_cast<size_t>(end - data));
      if (esc == nullptr) return;
      data = static_cast<const unsigned char*>(esc);
    }
    byte(full, p, *data++);
  }
}

}  // namespace

void start_screen(int slot) {
  FULL_SCREEN[slot] = 0;
  parsers[slot] = Parser{};
}

void follow_screen(int slot, const unsigned char* data, int count) {
  follow(FULL_SCREEN[slot], parsers[slot], data, count);
}

void follow_terminal(const unsigned char* data, int count) {
  follow(TERM_FULL_SCREEN, term_parser, data, count);
}

void normal_terminal() {
  TERM_FULL_SCREEN = 0;
  term_parser = Parser{};
}

void match_screen(int slot) {
  static constexpr char kEnter[] = "\x1b[?1049h";
  static constexpr char kLeave[] = "\x1b[?1049l";
  if (uw || FULL_SCREEN[slot] == TERM_FULL_SCREEN) return;
  const char* change = FULL_SCREEN[slot] ? kEnter : kLeave;
  to_term(change, sizeof kEnter - 1, slot);
}

void redraw_full_screen(int slot) {
  if (name[slot] == 0 || !FULL_SCREEN[slot]) return;
  // A program that cannot be asked keeps its screen as it is: not worth a word.
  ST = ptd_redraw(PY_CHN[slot]);
}

void reset_full_screen() {
  for (int s = 0; s < kMaxSlots; ++s) start_screen(s);
  normal_terminal();
}

namespace {

const StateField kStateFields[] = {
    {"FULL_SCREEN", &FULL_SCREEN, sizeof FULL_SCREEN},
    {"TERM_FULL_SCREEN", &TERM_FULL_SCREEN, sizeof TERM_FULL_SCREEN},
    {"parsers", &parsers, sizeof parsers},
    {"term_parser", &term_parser, sizeof term_parser},
};

}  // namespace

const StateSection full_screen_state = {.name = "full screen",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
