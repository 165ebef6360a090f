// Follows the terminal state a stream of output sets, byte for byte as a
// terminal would for the part followed, and works out the bytes that take a
// terminal from one state to another. Plain text costs a scan for the three
// bytes that can change anything (ESC, SO, SI); only inside a sequence is
// each byte looked at.
#include "io/terminal_state.h"
#include "platform/program_state.h"

#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#include <iterator>
#endif

namespace vorn {

TermState SLOT_STATE[kMaxSlots];
TermState TERM_STATE;

namespace {

constexpr unsigned char kEsc = 0x1b, kSo = 0x0e, kSi = 0x0f, kCan = 0x18, kSub = 0x1a,
                        kBel = 0x07;

enum Seen : uint8_t {
  kText,
  kEscape,       // after ESC
  kEscInter,     // ESC and intermediates, until the final byte
  kCsi,          // ESC [ and its parameters
  kOscNumber,    // ESC ] and the number that says what it sets
  kOscText,      // its text, kept when it is a title
  kOscEscape,    // ESC inside the text: the string terminator, or a new escape
  kString,       // DCS, APC, PM, SOS: skipped up to the string terminator
  kStringEscape,
};

StreamParser slot_parsers[kMaxSlots];
StreamParser term_parser;

// The last chunk a slot's output brought, when it was all plain text (no
// sequence going on, none begun): written next, it changes nothing either.
const unsigned char* plain_chunk = nullptr;
int plain_count = 0;

constexpr uint16_t kParamCap = 60000;

const unsigned char* find_control_bytewise(const unsigned char* p, const unsigned char* end) {
  for (; p < end; ++p)
    if (*p == kEsc || (*p & 0xfe) == kSo) return p;
  return end;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline unsigned control_mask32(const unsigned char* at) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i hit = _mm256_or_si256(
      _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(kEsc))),
      _mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xfe))),
                        _mm256_set1_epi8(static_cast<char>(kSo))));
  return static_cast<unsigned>(_mm256_movemask_epi8(hit));
}

// 32 bytes a step, the last step overlapping the one before: plain text is
// almost all of what goes by.
__attribute__((target("avx2"))) const unsigned char* find_control_avx2(const unsigned char* p,
                                                                       const unsigned char* end) {
  if (end - p < 32) return find_control_bytewise(p, end);
  for (; end - p >= 32; p += 32)
    if (unsigned mask = control_mask32(p)) return p + __builtin_ctz(mask);
  if (p == end) return end;
  // The bytes before p are known to be plain.
  const unsigned char* last = end - 32;
  unsigned mask = control_mask32(last);
  return mask != 0 ? last + __builtin_ctz(mask) : end;
}

const bool kHaveAvx2 = [] {
  __builtin_cpu_init();  // may run before the library's own start-up
  return __builtin_cpu_supports("avx2") != 0;
}();
#endif

// The first of ESC, SO or SI in [p, end), or end.
const unsigned char* find_control(const unsigned char* p, const unsigned char* end) {
#if defined(__x86_64__)
  if (kHaveAvx2) return find_control_avx2(p, end);
#endif
#if defined(__SSE2__)
  const __m128i esc = _mm_set1_epi8(static_cast<char>(kEsc));
  const __m128i shift = _mm_set1_epi8(static_cast<char>(kSo));
  const __m128i low_bit = _mm_set1_epi8(static_cast<char>(0xfe));
  for (; end - p >= 16; p += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, esc),
                               _mm_cmpeq_epi8(_mm_and_si128(v, low_bit), shift));
    if (int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  return find_control_bytewise(p, end);
}

void set_mode(TermState& s, uint32_t bit, bool on) {
  if (on)
    s.modes |= bit;
  else
    s.modes &= ~bit;
}

struct PrivateMode {
  uint16_t number;
  uint32_t bit;
};
constexpr PrivateMode kPrivateModes[] = {
    {1, kCursorKeys},       {6, kOrigin},        {7, kAutowrap},       {12, kCursorBlink},
    {25, kCursorShown},     {9, kMouseX10},      {1000, kMouseNormal}, {1001, kMouseHilite},
    {1002, kMouseButton},   {1003, kMouseAny},   {1004, kFocusEvents}, {1005, kMouseUtf8},
    {1006, kMouseSgr},      {1015, kMouseUrxvt}, {1016, kMousePixels}, {2004, kBracketedPaste},
    {1049, kAltScreen},     {1047, kAltScreen},  {47, kAltScreen},
};

void save_cursor(TermState& s) {
  s.saved = SavedCursor{s.rendition, {s.g[0], s.g[1]}, s.shifted,
                        static_cast<uint8_t>((s.modes & kOrigin) != 0)};
}

void restore_cursor(TermState& s) {
  s.rendition = s.saved.rendition;
  s.g[0] = s.saved.g[0];
  s.g[1] = s.saved.g[1];
  s.shifted = s.saved.shifted;
  set_mode(s, kOrigin, s.saved.origin != 0);
}

void private_mode(TermState& s, uint16_t n, bool on) {
  if (n == 1048) {
    on ? save_cursor(s) : restore_cursor(s);
    return;
  }
  if (n == 1049 && on) save_cursor(s);
  for (const PrivateMode& m : kPrivateModes)
    if (m.number == n) set_mode(s, m.bit, on);
  if (n == 1049 && !on) restore_cursor(s);
}

void full_reset(TermState& s) {
  uint8_t kind = s.title_kind, len = s.title_len;
  char title[kTitleMax];
  std::memcpy(title, s.title, len);
  s = TermState{};
  // A reset does not change the window's title.
  s.title_kind = kind;
  s.title_len = len;
  std::memcpy(s.title, title, len);
}

void soft_reset(TermState& s) {
  s.rendition = Rendition{};
  s.g[0] = s.g[1] = 'B';
  s.shifted = 0;
  s.modes &= ~(kInsert | kOrigin | kCursorKeys | kKeypad);
  s.modes |= kCursorShown;
  s.saved = SavedCursor{};
}

// ---- the rendition

// Parameter i's subparameters: how many follow it after colons.
int subparams(const StreamParser& p, int i) {
  int n = 0;
  while (i + 1 + n < p.count && (p.colons >> (i + 1 + n) & 1)) ++n;
  return n;
}

uint8_t byte_of(uint16_t v) { return static_cast<uint8_t>(v > 255 ? 255 : v); }

// An extended colour (38, 48, 58) at parameter i: its colon form or its
// semicolon form. Returns the parameters it used after i.
int extended_colour(const StreamParser& p, int i, Colour& c) {
  int subs = subparams(p, i);
  int first = i + 1;
  int available = subs > 0 ? subs : p.count - first;
  if (available < 1) return subs;
  uint16_t kind = p.params[first];
  if (kind == 5 && available >= 2) {
    c = Colour{2, byte_of(p.params[first + 1]), 0, 0};
    return subs > 0 ? subs : 2;
  }
  if (kind == 2) {
    // 38:2::R:G:B names a colour space first; 38:2:R:G:B and 38;2;R;G;B do not.
    int at = first + 1 + (subs >= 5 ? 1 : 0);
    if (available < 4) return subs > 0 ? subs : available;
    c = Colour{3, byte_of(p.params[at]), byte_of(p.params[at + 1]), byte_of(p.params[at + 2])};
    return subs > 0 ? subs : 4;
  }
  return subs > 0 ? subs : 1;
}

void attribute(Rendition& r, int n, bool on) {
  if (on)
    r.attributes |= static_cast<uint16_t>(1u << n);
  else
    r.attributes &= static_cast<uint16_t>(~(1u << n));
}

void rendition(TermState& s, const StreamParser& p) {
  Rendition& r = s.rendition;
  int count = p.count == 0 ? 1 : p.count;
  for (int i = 0; i < count; ++i) {
    uint16_t n = p.count == 0 ? 0 : p.params[i];
    int subs = subparams(p, i);
    if (n == 0) r = Rendition{};
    else if (n == 1 || n == 2 || n == 3 || n == 5 || n == 6 || n == 7 || n == 8 || n == 9)
      attribute(r, n, true);
    else if (n == 4) r.underline = subs > 0 ? byte_of(p.params[i + 1] > 5 ? 1 : p.params[i + 1]) : 1;
    else if (n == 21) r.underline = 2;
    else if (n == 22) attribute(r, 1, false), attribute(r, 2, false);
    else if (n == 23) attribute(r, 3, false);
    else if (n == 24) r.underline = 0;
    else if (n == 25) attribute(r, 5, false), attribute(r, 6, false);
    else if (n == 27 || n == 28 || n == 29) attribute(r, n - 20, false);
    else if (n >= 30 && n <= 37) r.fg = Colour{1, static_cast<uint8_t>(n - 30), 0, 0};
    else if (n >= 90 && n <= 97) r.fg = Colour{1, static_cast<uint8_t>(n - 90 + 8), 0, 0};
    else if (n >= 40 && n <= 47) r.bg = Colour{1, static_cast<uint8_t>(n - 40), 0, 0};
    else if (n >= 100 && n <= 107) r.bg = Colour{1, static_cast<uint8_t>(n - 100 + 8), 0, 0};
    else if (n == 39) r.fg = Colour{};
    else if (n == 49) r.bg = Colour{};
    else if (n == 59) r.ul = Colour{};
    else if (n == 53) r.overline = 1;
    else if (n == 55) r.overline = 0;
    else if (n == 38) { i += extended_colour(p, i, r.fg); continue; }
    else if (n == 48) { i += extended_colour(p, i, r.bg); continue; }
    else if (n == 58) { i += extended_colour(p, i, r.ul); continue; }
    i += subs;
  }
}

// ---- dispatch of complete sequences

void csi(TermState& s, const StreamParser& p, unsigned char final) {
  uint16_t first = p.count > 0 ? p.params[0] : 0;
  if (p.marker == '?' && p.intermediate == 0 && (final == 'h' || final == 'l')) {
    for (int i = 0; i < p.count; ++i) private_mode(s, p.params[i], final == 'h');
    return;
  }
  if (p.marker != 0) return;
  if (p.intermediate == 0) {
    if (final == 'm') {
      rendition(s, p);
    } else if (final == 'h' || final == 'l') {
      for (int i = 0; i < p.count; ++i) {
        if (p.params[i] == 4) set_mode(s, kInsert, final == 'h');
        if (p.params[i] == 20) set_mode(s, kNewline, final == 'h');
      }
    } else if (final == 't' && first == 23) {
      s.title_kind = 0;  // a title popped: the one pushed before it shows again
      s.title_len = 0;
    }
  } else if (p.intermediate == ' ' && final == 'q') {
    s.cursor_style = byte_of(first);
  } else if (p.intermediate == '!' && final == 'p') {
    soft_reset(s);
  }
}

// An escape sequence's final byte, with the intermediates before it.
void escape(TermState& s, const StreamParser& p, unsigned char final) {
  if (p.marker == '(' || p.marker == ')') {
    s.g[p.marker == ')'] = static_cast<uint16_t>(p.intermediate << 8 | final);
    return;
  }
  if (p.marker != 0) return;
  switch (final) {
    case 'c': full_reset(s); break;
    case '7': save_cursor(s); break;
    case '8': restore_cursor(s); break;
    case '=': s.modes |= kKeypad; break;
    case '>': s.modes &= ~kKeypad; break;
    default: break;
  }
}

void title(TermState& s, StreamParser& p) {
  s.title_kind = p.marker == 0 ? '0' : '2';
  s.title_len = p.title_len;
  std::memcpy(s.title, p.title, p.title_len);
  p.titled = true;
}

// ---- bytes

void begin(StreamParser& p, uint8_t seen) {
  p.seen = seen;
  p.marker = p.intermediate = 0;
  p.count = 0;
  p.colons = 0;
}

void parameter_byte(StreamParser& p, unsigned char c) {
  if (p.count == 0) {
    p.count = 1;
    p.params[0] = 0;
  }
  if (c >= '0' && c <= '9') {
    uint16_t& v = p.params[p.count - 1];
    v = static_cast<uint16_t>(v * 10 + (c - '0'));
    if (v > kParamCap) v = kParamCap;
    return;
  }
  // A separator; past the last kept parameter the rest are lost.
  if (p.count == StreamParser::kMaxParams) return;
  if (c == ':') p.colons |= 1u << p.count;
  p.params[p.count++] = 0;
}

void csi_byte(TermState& s, StreamParser& p, unsigned char c) {
  if (c >= 0x40 && c <= 0x7e) {
    csi(s, p, c);
    p.seen = kText;
  } else if (c >= 0x3c && c <= 0x3f) {
    if (p.count == 0 && p.marker == 0) p.marker = c;
  } else if (c >= 0x30 && c <= 0x3b) {
    parameter_byte(p, c);
  } else if (c >= 0x20 && c <= 0x2f) {
    p.intermediate = c;
  }
}

void escape_byte(TermState& s, StreamParser& p, unsigned char c) {
  if (c >= 0x20 && c <= 0x2f) {
    if (p.seen == kEscape)
      p.marker = c;
    else
      p.intermediate = c;
    p.seen = kEscInter;
    return;
  }
  if (p.seen == kEscape) {
    switch (c) {
      case '[': begin(p, kCsi); return;
      case ']': begin(p, kOscNumber); p.title_len = 0; p.params[0] = 0; return;
      case 'P': case '_': case '^': case 'X': p.seen = kString; return;
      default: break;
    }
  }
  escape(s, p, c);
  p.seen = kText;
}

void osc_byte(TermState& s, StreamParser& p, unsigned char c) {
  if (c == kBel) {
    if (p.seen == kOscText && p.count == 1) title(s, p);
    p.seen = kText;
    return;
  }
  if (p.seen == kOscNumber) {
    // count: 0 reading the number, 1 a title's text follows, 2 other text.
    if (c >= '0' && c <= '9' && p.count == 0) {
      p.params[0] = static_cast<uint16_t>(p.params[0] * 10 + (c - '0'));
      if (p.params[0] > 10) p.params[0] = 10;
      p.intermediate = 1;
      return;
    }
    bool is_title = c == ';' && p.intermediate == 1 && (p.params[0] == 0 || p.params[0] == 2);
    p.marker = is_title && p.params[0] == 2 ? 2 : 0;
    p.count = is_title ? 1 : 2;
    p.seen = kOscText;
    return;
  }
  if (c < 0x20 || p.count != 1 || p.title_len >= kTitleMax) return;
  p.title[p.title_len++] = static_cast<char>(c);
}

void byte(TermState& s, StreamParser& p, unsigned char c) {
  if (c == kEsc) {
    if (p.seen == kOscText || p.seen == kOscNumber) {
      p.seen = kOscEscape;
    } else if (p.seen == kString) {
      p.seen = kStringEscape;
    } else {
      begin(p, kEscape);
    }
    return;
  }
  if (p.seen == kOscEscape || p.seen == kStringEscape) {
    bool was_osc = p.seen == kOscEscape;
    if (c == '\\') {
      if (was_osc && p.count == 1) title(s, p);
      p.seen = kText;
      return;
    }
    // Not a terminator: the string is abandoned and a new escape begins.
    begin(p, kEscape);
  }
  // Cancel and substitute end a sequence; other controls inside one act on
  // their own and leave it going.
  if (c == kCan || c == kSub) {
    p.seen = kText;
    return;
  }
  bool in_string = p.seen == kOscNumber || p.seen == kOscText || p.seen == kString;
  if (in_string) {
    if (p.seen != kString) osc_byte(s, p, c);
    return;
  }
  if (c == kSo || c == kSi) {
    s.shifted = c == kSo;
    return;
  }
  if (c < 0x20 || c >= 0x7f) return;
  switch (p.seen) {
    case kText: return;
    case kEscape:
    case kEscInter: escape_byte(s, p, c); return;
    case kCsi: csi_byte(s, p, c); return;
    default: return;
  }
}

// ---- writing a difference

struct Out {
  char* at;
  void add(const char* text) {
    size_t n = std::strlen(text);
    std::memcpy(at, text, n);
    at += n;
  }
  void add(char c) { *at++ = c; }
  void number(unsigned n) {
    char digits[6];
    int k = 0;
    do {
      digits[k++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    while (k > 0) *at++ = digits[--k];
  }
  void parameter(unsigned n) {
    add(';');
    number(n);
  }
};

void colour(Out& o, const Colour& c, unsigned base) {
  if (c.kind == 1 && c.r < 8) o.parameter(base + c.r);
  else if (c.kind == 1) o.parameter(base + 60 + c.r - 8);
  else if (c.kind == 2) o.parameter(base + 8), o.parameter(5), o.parameter(c.r);
  else if (c.kind == 3) o.parameter(base + 8), o.parameter(2), o.parameter(c.r), o.parameter(c.g), o.parameter(c.b);
}

void write_rendition(Out& o, const Rendition& r) {
  if (r == Rendition{}) {
    o.add("\x1b[m");
    return;
  }
  o.add("\x1b[0");
  for (unsigned n = 1; n <= 9; ++n)
    if (n != 4 && (r.attributes >> n & 1)) o.parameter(n);
  if (r.underline == 1) o.parameter(4);
  if (r.underline == 2) o.parameter(21);
  if (r.underline >= 3) o.parameter(4), o.add(':'), o.number(r.underline);
  if (r.overline) o.parameter(53);
  colour(o, r.fg, 30);
  colour(o, r.bg, 40);
  if (r.ul.kind == 1 || r.ul.kind == 2)  // the underline colour has only the indexed forms
    o.parameter(58), o.parameter(5), o.parameter(r.ul.r);
  else if (r.ul.kind == 3)
    o.parameter(58), o.parameter(2), o.parameter(r.ul.r), o.parameter(r.ul.g), o.parameter(r.ul.b);
  o.add('m');
}

void designation(Out& o, char which, uint16_t g) {
  o.add('\x1b');
  o.add(which);
  if (g >> 8) o.add(static_cast<char>(g >> 8));
  o.add(static_cast<char>(g & 0xff));
}

// The private modes that differ, turned off in one sequence and on in
// another (the mouse modes replace each other: off goes first).
void private_modes(Out& o, uint32_t from, uint32_t to) {
  for (bool on : {false, true}) {
    char first = '?';
    uint32_t done = 0;
    for (const PrivateMode& m : kPrivateModes) {
      if (m.bit == kAltScreen || (done & m.bit) || ((from ^ to) & m.bit) == 0) continue;
      if (((to & m.bit) != 0) != on) continue;
      done |= m.bit;
      o.add(first == '?' ? "\x1b[?" : ";");
      first = ';';
      o.number(m.number);
    }
    if (first == ';') o.add(on ? 'h' : 'l');
  }
}

void ansi_mode(Out& o, uint32_t from, uint32_t to, uint32_t bit, const char* on, const char* off) {
  if ((from ^ to) & bit) o.add(to & bit ? on : off);
}

}  // namespace

void follow_state(TermState& state, StreamParser& p, const unsigned char* data, int count) {
  const unsigned char* end = data + count;
  while (data < end) {
    if (p.seen == kText) {
      data = find_control(data, end);
      if (data == end) return;
    }
    byte(state, p, *data++);
  }
}

void start_terminal_state(int slot) {
  SLOT_STATE[slot] = TermState{};
  slot_parsers[slot] = StreamParser{};
}

void follow_slot(int slot, const unsigned char* data, int count) {
  StreamParser& p = slot_parsers[slot];
  bool plain = p.seen == kText && find_control(data, data + count) == data + count;
  if (!plain) follow_state(SLOT_STATE[slot], p, data, count);
  plain_chunk = plain ? data : nullptr;
  plain_count = count;
}

void follow_terminal(const unsigned char* data, int count) {
  // The chunk just read, plain text, shown as it is: nothing to look at again.
  bool known_plain = data == plain_chunk && count == plain_count && term_parser.seen == kText;
  plain_chunk = nullptr;
  if (!known_plain) follow_state(TERM_STATE, term_parser, data, count);
}

bool title_may_begin(int slot) {
  StreamParser& p = slot_parsers[slot];
  bool may = p.titled || p.seen == kOscNumber ||
             (p.seen == kOscText && p.count == 1);
  p.titled = false;
  return may;
}

bool escape_pending(int slot) {
  return (slot < 0 ? term_parser : slot_parsers[slot]).seen == kEscape;
}

bool terminal_between_sequences() { return term_parser.seen == kText; }

void fresh_terminal() {
  TERM_STATE = TermState{};
  term_parser = StreamParser{};
}

bool same_title(const TermState& a, const TermState& b) {
  return a.title_kind == b.title_kind && a.title_len == b.title_len &&
         std::memcmp(a.title, b.title, a.title_len) == 0;
}

int state_difference(const TermState& from, const TermState& to, unsigned parts, char* out) {
  Out o{out};
  TermState now = from;
  if ((parts & kScreenPart) && ((from.modes ^ to.modes) & kAltScreen)) {
    o.add(to.modes & kAltScreen ? "\x1b[?1049h" : "\x1b[?1049l");
    // Leaving the alternate screen brings a saved cursor's rendition back.
    private_mode(now, 1049, (to.modes & kAltScreen) != 0);
  }
  if (parts & kModesPart) {
    private_modes(o, now.modes, to.modes);
    ansi_mode(o, now.modes, to.modes, kKeypad, "\x1b=", "\x1b>");
    ansi_mode(o, now.modes, to.modes, kInsert, "\x1b[4h", "\x1b[4l");
    ansi_mode(o, now.modes, to.modes, kNewline, "\x1b[20h", "\x1b[20l");
    if (now.cursor_style != to.cursor_style) {
      o.add("\x1b[");
      o.number(to.cursor_style);
      o.add(" q");
    }
  }
  if (parts & kRenditionPart) {
    if (!(now.rendition == to.rendition)) write_rendition(o, to.rendition);
    if (now.g[0] != to.g[0]) designation(o, '(', to.g[0]);
    if (now.g[1] != to.g[1]) designation(o, ')', to.g[1]);
    if (now.shifted != to.shifted) o.add(to.shifted ? kSo : kSi);
  }
  return static_cast<int>(o.at - out);
}

void reset_terminal_state() {
  for (int s = 0; s < kMaxSlots; ++s) start_terminal_state(s);
  plain_chunk = nullptr;
  fresh_terminal();
}

namespace {

const StateField kStateFields[] = {
    {"SLOT_STATE", &SLOT_STATE, sizeof SLOT_STATE},
    {"TERM_STATE", &TERM_STATE, sizeof TERM_STATE},
    {"slot_parsers", &slot_parsers, sizeof slot_parsers},
    {"term_parser", &term_parser, sizeof term_parser},
    {"plain_count", &plain_count, sizeof plain_count},
};

}  // namespace

const StateSection terminal_state_section = {.name = "terminal state",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
