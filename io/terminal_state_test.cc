/*
 * Checks the follower and the difference writer against tables of escape sequences. Output text
 * runs through follow_state into a state at the defaults, and the result is turned into one string
 * and compared with that of a state built by hand. The difference tables go the other way: two
 * states give bytes, the bytes are compared exactly, then followed again to see that they lead
 * from the first state to the second. The tests on slots work on the global slot and terminal
 * states, so they run in a fixture that resets before each test; the others keep a state and
 * parser of their own.
 */
#include "io/terminal_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "io/terminal_writer.h"
#include "platform/fake/fake_platform.h"
#include "tests/unit/program_state.h"

namespace vorn {
namespace {

using Change = std::function<void(TermState&)>;

// The parser comes from the caller and lives on between calls, so a sequence cut at the end of one
// text goes on in the next. No slot and no remembered plain chunk is involved.
void feed(TermState& state, StreamParser& parser, const std::string& text) {
  follow_state(state, parser, reinterpret_cast<const unsigned char*>(text.data()),
               static_cast<int>(text.size()));
}

// The state `text` leaves a terminal at the defaults in.
TermState after(const std::string& text) {
  // The parser is dropped on return: a sequence left unfinished at the end of `text` leaves no
  // trace in the result.
  TermState s;
  StreamParser p;
  feed(s, p, text);
  return s;
}

// TermState has no comparison of its own, and a string makes a failed check name the field that
// differs. The saved cursor is left out, so two states that differ only there look equal; a case
// shows what was saved by restoring it.
std::string shown(const TermState& s) {
  std::string t = "modes " + std::to_string(s.modes) + " attrs " +
                  std::to_string(s.rendition.attributes) + " ul " +
                  std::to_string(s.rendition.underline) + " ov " +
                  std::to_string(s.rendition.overline);
  for (const Colour* c : {&s.rendition.fg, &s.rendition.bg, &s.rendition.ul})
    t += " c" + std::to_string(c->kind) + ":" + std::to_string(c->r) + "," +
         std::to_string(c->g) + "," + std::to_string(c->b);
  // Title bytes are taken up to title_len, so leftovers of a longer, earlier title do not count.
  // The kind is printed as a number: '0' comes out as 48, '2' as 50.
  t += " g0 " + std::to_string(s.g[0]) + " g1 " + std::to_string(s.g[1]) + " so " +
       std::to_string(s.shifted) + " style " + std::to_string(s.cursor_style) + " title " +
       std::to_string(s.title_kind) + ":" + std::string(s.title, s.title_len);
  return t;
}

// Starting at the defaults lets a case name just what its sequence changes; a field changed by
// mistake then shows up as a difference.
TermState with(const Change& change) {
  TermState s;
  change(s);
  return s;
}

// n runs over 0 to 15, the bright half from 8: SGR 97 gives 97 - 90 + 8 = 15, and SGR 104 gives
// 104 - 100 + 8 = 12.
Colour basic(uint8_t n) { return Colour{1, n, 0, 0}; }
Colour indexed(uint8_t n) { return Colour{2, n, 0, 0}; }
Colour direct(uint8_t r, uint8_t g, uint8_t b) { return Colour{3, r, g, b}; }
// Copies without a bound or a terminating zero, so `text` must fit in kTitleMax bytes.
void title(TermState& s, char kind, const char* text) {
  s.title_kind = static_cast<uint8_t>(kind);
  s.title_len = static_cast<uint8_t>(std::strlen(text));
  std::memcpy(s.title, text, s.title_len);
}

struct FollowCase {
  const char* output;
  Change effect;  // on a state at the defaults
};

// Attribute bits are numbered by their SGR: 2;3;5;7;8;9 gives 4 + 8 + 32 + 128 + 256 + 512 =
// 0x3ac. Literals such as "\x1b" "c" are in two pieces because c and 7 are hex digits, and the
// compiler would read them as part of the \x escape. An empty effect says that the sequence is
// ignored or undone by the end.
const FollowCase kFollowCases[] = {
    {"plain text, no escape at all\r\n", [](TermState&) {}},
    {"\x1b[?1h", [](TermState& s) { s.modes |= kCursorKeys; }},
    {"\x1b[?6h", [](TermState& s) { s.modes |= kOrigin; }},
    {"\x1b[?7l", [](TermState& s) { s.modes &= ~kAutowrap; }},
    {"\x1b[?12h", [](TermState& s) { s.modes |= kCursorBlink; }},
    {"\x1b[?25l", [](TermState& s) { s.modes &= ~kCursorShown; }},
    {"\x1b[?9h", [](TermState& s) { s.modes |= kMouseX10; }},
    {"\x1b[?1000;1006h", [](TermState& s) { s.modes |= kMouseNormal | kMouseSgr; }},
    {"\x1b[?1001h\x1b[?1002h\x1b[?1003h",
     [](TermState& s) { s.modes |= kMouseHilite | kMouseButton | kMouseAny; }},
    {"\x1b[?1004h", [](TermState& s) { s.modes |= kFocusEvents; }},
    {"\x1b[?1005;1015;1016h", [](TermState& s) { s.modes |= kMouseUtf8 | kMouseUrxvt | kMousePixels; }},
    {"\x1b[?2004h", [](TermState& s) { s.modes |= kBracketedPaste; }},
    {"\x1b[?2004h\x1b[?2004l", [](TermState&) {}},
    {"\x1b[?1049h", [](TermState& s) { s.modes |= kAltScreen; }},
    {"\x1b[?1047h", [](TermState& s) { s.modes |= kAltScreen; }},
    {"\x1b[?47h", [](TermState& s) { s.modes |= kAltScreen; }},
    {"\x1b[?1049h\x1b[?47l", [](TermState&) {}},
    {"\x1b[?25;1049h", [](TermState& s) { s.modes |= kAltScreen; }},
    {"\x1b[?25;1049l", [](TermState& s) { s.modes &= ~kCursorShown; }},
    {"\x1b[1049h", [](TermState&) {}},  // not a private mode
    {"\x1b[?10490h", [](TermState&) {}},
    {"\x1b[?149h", [](TermState&) {}},
    {"\x1b[?1049$p", [](TermState&) {}},  // a question about the mode, no change
    {"\x1b[?1049\x18h", [](TermState&) {}},  // cancelled
    {"\x1b[?2004\x1ah", [](TermState&) {}},  // substituted
    {"\x1b[?104\x1b[?1049h", [](TermState& s) { s.modes |= kAltScreen; }},  // an escape starts anew
    {"\x1b[?10\r49h", [](TermState& s) { s.modes |= kAltScreen; }},  // a control inside acts alone
    {"\x1b=", [](TermState& s) { s.modes |= kKeypad; }},
    {"\x1b=\x1b>", [](TermState&) {}},
    {"\x1b[4h", [](TermState& s) { s.modes |= kInsert; }},
    {"\x1b[4h\x1b[4l", [](TermState&) {}},
    {"\x1b[20h", [](TermState& s) { s.modes |= kNewline; }},
    {"\x1b[4;20h", [](TermState& s) { s.modes |= kInsert | kNewline; }},
    {"\x1b[?4h", [](TermState&) {}},  // smooth scrolling: not followed
    {"\x1b[1;31m", [](TermState& s) { s.rendition.attributes = 1 << 1; s.rendition.fg = basic(1); }},
    {"\x1b[31m\x1b[m", [](TermState&) {}},
    {"\x1b[31m\x1b[;m", [](TermState&) {}},
    {"\x1b[2;3;5;7;8;9m", [](TermState& s) { s.rendition.attributes = 0x3ac; }},
    {"\x1b[1;2;3;5;6;7;8;9m\x1b[22;23;25;27;28;29m", [](TermState&) {}},
    {"\x1b[4m", [](TermState& s) { s.rendition.underline = 1; }},
    {"\x1b[4:3m", [](TermState& s) { s.rendition.underline = 3; }},
    {"\x1b[21m\x1b[53m", [](TermState& s) { s.rendition.underline = 2; s.rendition.overline = 1; }},
    {"\x1b[4;53m\x1b[24;55m", [](TermState&) {}},
    {"\x1b[97;104m", [](TermState& s) { s.rendition.fg = basic(15); s.rendition.bg = basic(12); }},
    {"\x1b[38;5;208m", [](TermState& s) { s.rendition.fg = indexed(208); }},
    {"\x1b[38:5:208m", [](TermState& s) { s.rendition.fg = indexed(208); }},
    {"\x1b[48;2;10;20;30m", [](TermState& s) { s.rendition.bg = direct(10, 20, 30); }},
    {"\x1b[38:2::10:20:30m", [](TermState& s) { s.rendition.fg = direct(10, 20, 30); }},
    {"\x1b[38:2:10:20:30m", [](TermState& s) { s.rendition.fg = direct(10, 20, 30); }},
    {"\x1b[58:2::1:2:3;1m",
     [](TermState& s) { s.rendition.ul = direct(1, 2, 3); s.rendition.attributes = 1 << 1; }},
    {"\x1b[38;2;1;2;3;1;48;5;9m",
     [](TermState& s) {
       // Parameter 38 takes the four after it (2, 1, 2, 3), so the next one read is the 1 for
       // bold, and 48 then takes 5 and 9. A miscount would turn colour components into attributes.
       s.rendition.fg = direct(1, 2, 3);
       s.rendition.attributes = 1 << 1;
       s.rendition.bg = indexed(9);
     }},
    {"\x1b[31;39;41;49m", [](TermState&) {}},
    {"\x1b(0", [](TermState& s) { s.g[0] = '0'; }},
    {"\x1b(0\x1b(B", [](TermState&) {}},
    {"\x1b)0\x0e", [](TermState& s) { s.g[1] = '0'; s.shifted = 1; }},
    {"\x1b)0\x0e\x0f", [](TermState& s) { s.g[1] = '0'; }},
    {"\x1b(%5", [](TermState& s) { s.g[0] = '%' << 8 | '5'; }},
    {"\x1b[3 q", [](TermState& s) { s.cursor_style = 3; }},
    {"\x1b[3 q\x1b[ q", [](TermState&) {}},
    {"\x1b]0;my title\x07", [](TermState& s) { title(s, '0', "my title"); }},
    {"\x1b]2;htop\x1b\\", [](TermState& s) { title(s, '2', "htop"); }},
    {"\x1b]1;icon\x07", [](TermState&) {}},
    {"\x1b]7;file://here\x07\x1b[?25l", [](TermState& s) { s.modes &= ~kCursorShown; }},
    {"\x1b]2;cut\x18\x1b[?1h", [](TermState& s) { s.modes |= kCursorKeys; }},
    {"\x1b]2;vim\x07\x1b[23;0t", [](TermState&) {}},  // popped: the one before shows
    {"\x1bP+q544e\x1b\\\x1b=", [](TermState& s) { s.modes |= kKeypad; }},  // a DCS skipped whole
    {"\x1bP\x1b[?1h\x1b\\", [](TermState& s) { s.modes |= kCursorKeys; }},  // abandoned by ESC [
    {"\x1b[?1;1000;2004;25l\x1b=\x1b[4h\x1b[1m\x1b(0\x1b[5 q\x1b" "c", [](TermState&) {}},
    {"\x1b]2;t\x07\x1b" "c", [](TermState& s) { title(s, '2', "t"); }},  // a reset keeps the title
    {"\x1b[?1;1000;2004;25l\x1b[?1049h\x1b=\x1b[4h\x1b[1m\x1b(0\x1b)0\x0e\x1b[!p",
     [](TermState& s) {
       // ?25l had hidden the cursor and the soft reset shows it again, while the alternate screen
       // stays. Keypad, insert, bold, both character sets and the shift return to their defaults,
       // so the effect has nothing else to name.
       s.modes = kAutowrap | kCursorShown | kAltScreen;
       s.modes = (s.modes & ~kCursorShown) | kCursorShown;
     }},
    // Soft reset: mouse, paste, focus, autowrap and the screen stay.
    {"\x1b[?1000;1004;2004h\x1b[?7l\x1b[!p",
     [](TermState& s) { s.modes = kCursorShown | kMouseNormal | kFocusEvents | kBracketedPaste; }},
    // A saved cursor's rendition and character sets come back on restore,
    // and on leaving the alternate screen entered by ?1049.
    {"\x1b[31m\x1b" "7\x1b[32m\x1b(0\x1b" "8", [](TermState& s) { s.rendition.fg = basic(1); }},
    {"\x1b[31m\x1b[?1049h\x1b[32m\x1b(0\x1b[?1049l", [](TermState& s) { s.rendition.fg = basic(1); }},
    {"\x1b[31m\x1b[?1047h\x1b[32m\x1b[?1047l", [](TermState& s) { s.rendition.fg = basic(2); }},
};

// Each sequence, whole, split in two at every byte and fed byte by byte.
TEST(TerminalStateFollower, EachSequenceWholeSplitAnywhereAndByteByByte) {
  for (const FollowCase& c : kFollowCases) {
    std::string text = c.output;
    std::string want = shown(with(c.effect));
    // Splits 0 to size() cut the text in two, the first and last of them leaving one part empty,
    // which feeds it whole. The extra round, size() + 1, stands for byte by byte: the five bytes
    // of ESC [ ? 1 h take seven rounds.
    for (size_t split = 0; split <= text.size() + 1; ++split) {
      SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(text) << " split at " << split);
      // Fresh for each round, or a mode set by the round before would hide one that this split
      // misses.
      TermState s;
      StreamParser p;
      if (split <= text.size()) {
        feed(s, p, text.substr(0, split));
        feed(s, p, text.substr(split));
      } else {
        for (char ch : text) feed(s, p, std::string(1, ch));
      }
      EXPECT_EQ(shown(s), want);
    }
  }
}

// Plain text between sequences, in chunks of every length the scan takes
// apart (sixteen at a time, then one by one).
TEST(TerminalStateFollower, FindsSequencesAnywhereInLongText) {
  // The escape starts at offset `at`, and SO lies at 2 * at + 8, the last byte. Up to 39 this also
  // passes the 32-byte steps where the processor has them: at 39, forty bytes follow the sequence,
  // so the first step finds nothing and the overlapping last one finds SO.
  for (size_t at = 0; at < 40; ++at) {
    std::string text = std::string(at, 'x') + "\x1b[?2004h" + std::string(at, 'y') + "\x0e";
    TermState s = after(text);
    EXPECT_EQ(s.modes, kDefaultModes | kBracketedPaste) << at;
    EXPECT_EQ(s.shifted, 1) << at;
  }
}

class TerminalStateSlots : public ::testing::Test {
 protected:
  // Slot states, their parsers and the remembered plain chunk are globals that outlive a test.
  void SetUp() override { reset_program_state(); }
  static void slot_feed(int slot, const std::string& text) {
    follow_slot(slot, reinterpret_cast<const unsigned char*>(text.data()),
                static_cast<int>(text.size()));
  }
};

TEST_F(TerminalStateSlots, EachSlotFollowsItsOwnOutputAndANewProcessStartsAnew) {
  // Slot 0 stops inside its parameters while slot 1 takes a whole sequence. With a shared parser
  // the "9h" that follows would be plain text and slot 0 would never reach 1049.
  slot_feed(0, "\x1b[?104");
  slot_feed(1, "\x1b[?1049h");
  slot_feed(0, "9h");
  EXPECT_TRUE(full_screen(0));
  EXPECT_TRUE(full_screen(1));
  // Leaves slot 1 inside a sequence that "049h" would complete to ?1049h. Starting the slot again
  // must clear its parser as well as its state, so that those bytes count as text.
  slot_feed(1, "\x1b[?1");
  start_terminal_state(1);
  EXPECT_FALSE(full_screen(1));
  slot_feed(1, "049h");
  EXPECT_FALSE(full_screen(1)) << "a sequence half-read by the old process";
}

// A chunk of plain text read is not looked at again when it is written; any
// other write is.
TEST_F(TerminalStateSlots, APlainChunkWrittenAsReadChangesNothingAndOthersAreFollowed) {
  // Address and length together identify a chunk as the one just read; its contents are not
  // compared. The same string object is therefore used for the read and the write.
  std::string chunk = "plain text";
  slot_feed(0, chunk);
  follow_terminal(reinterpret_cast<const unsigned char*>(chunk.data()), static_cast<int>(chunk.size()));
  std::string sequence = "\x1b[?2004h";
  // Reading a chunk with a sequence in it forgets the remembered one, so the write that follows
  // goes through the terminal's own parser.
  slot_feed(0, sequence);
  follow_terminal(reinterpret_cast<const unsigned char*>(sequence.data()),
                  static_cast<int>(sequence.size()));
  EXPECT_EQ(TERM_STATE.modes, kDefaultModes | kBracketedPaste);
  // The same buffer again with a sequence in it, not read in between.
  slot_feed(0, chunk);
  // Eight bytes: five for ?1h, two for ESC = and the literal's terminating zero, which the
  // follower passes over as text. The address is still that of the remembered chunk, but 8 differs
  // from its length of 10, so the write is followed.
  std::memcpy(chunk.data(), "\x1b[?1h\x1b=", 8);
  follow_terminal(reinterpret_cast<const unsigned char*>(chunk.data()), 8);
  // The call before has dropped the remembered chunk, and setting the same modes again changes
  // nothing.
  follow_terminal(reinterpret_cast<const unsigned char*>(chunk.data()), 8);
  EXPECT_EQ(TERM_STATE.modes, kDefaultModes | kBracketedPaste | kCursorKeys | kKeypad);
}

// Both outputs are followed from the defaults, each on its own, and `bytes` must match exactly,
// order included.
struct DifferenceCase {
  const char* terminal;  // what put the user's terminal in its state
  const char* process;   // what put the process in its state
  const char* bytes;     // what a difference writes, every part
};

// Modes come in the order of the follower's mode table, not that of the program's output, with
// those turned off first. The alternate screen is written as ?1049 even when ?47 had set it. A
// changed rendition is written anew from 0, with the underline after the other attributes; bright
// red, index 9, becomes 30 + 60 + 9 - 8 = 91.
const DifferenceCase kDifferenceCases[] = {
    {"", "", ""},
    {"plain", "\x1b[?1049h\x1b[?1049l\x1b[m", ""},
    {"\x1b[?2004h", "\x1b[?2004h", ""},
    {"", "\x1b[?1049h", "\x1b[?1049h"},
    {"\x1b[?47h", "", "\x1b[?1049l"},
    {"", "\x1b[?25l\x1b[?1000;1006h", "\x1b[?25l\x1b[?1000;1006h"},
    {"\x1b[?25l\x1b[?1000;1006h", "", "\x1b[?1000;1006l\x1b[?25h"},
    {"\x1b[?1000h", "\x1b[?1002h\x1b[?1000l", "\x1b[?1000l\x1b[?1002h"},
    {"", "\x1b[?1;6;12;9;1001;1003;1004;1005;1015;1016;2004h\x1b[?7l",
     "\x1b[?7l\x1b[?1;6;12;9;1001;1003;1004;1005;1015;1016;2004h"},
    {"", "\x1b=\x1b[4;20h", "\x1b=\x1b[4h\x1b[20h"},
    {"\x1b=\x1b[4;20h", "", "\x1b>\x1b[4l\x1b[20l"},
    {"", "\x1b[6 q", "\x1b[6 q"},
    {"\x1b[6 q", "", "\x1b[0 q"},
    {"", "\x1b[1;31m", "\x1b[0;1;31m"},
    {"\x1b[1;31m", "", "\x1b[m"},
    {"\x1b[1m", "\x1b[1m", ""},
    {"", "\x1b[2;3;4;5;7;8;9;53;91;102m", "\x1b[0;2;3;5;7;8;9;4;53;91;102m"},
    {"", "\x1b[21;4:3m", "\x1b[0;4:3m"},
    {"", "\x1b[38;5;208;48:2::1:2:3;58:5:4m", "\x1b[0;38;5;208;48;2;1;2;3;58;5;4m"},
    {"", "\x1b[38:2:10:20:30m", "\x1b[0;38;2;10;20;30m"},
    {"", "\x1b(0", "\x1b(0"},
    {"\x1b(0", "", "\x1b(B"},
    {"", "\x1b)0\x0e", "\x1b)0\x0e"},
    {"\x1b)0\x0e", "\x1b)0", "\x0f"},
    {"", "\x1b(%5", "\x1b(%5"},
    // Leaving the alternate screen brings back the rendition saved on
    // entering it: the rendition written is the one after that.
    {"\x1b[31m\x1b[?1049h\x1b[m", "\x1b[31m", "\x1b[?1049l"},
    {"\x1b[?1049h\x1b[32m", "\x1b[31m", "\x1b[?1049l\x1b[0;31m"},
    {"", "\x1b[?1049h\x1b[?2004h\x1b[1m\x1b(0",
     "\x1b[?1049h\x1b[?2004h\x1b[0;1m\x1b(0"},
    {"\x1b]2;title\x07", "", ""},  // the title is apart
};

// (the user's terminal, the process) -> exactly the bytes a switch writes.
TEST(TerminalStateDifference, WritesWhatDiffersAndNothingElse) {
  for (const DifferenceCase& c : kDifferenceCases) {
    SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(std::string(c.terminal)) << " to "
                                      << ::testing::PrintToString(std::string(c.process)));
    TermState from = after(c.terminal), to = after(c.process);
    char out[kDifferenceMax];
    int n = state_difference(from, to, kAllParts, out);
    // No terminating zero is written, so the returned count gives the length.
    EXPECT_EQ(std::string(out, n), c.bytes);
    // Followed, the bytes take the one state to the other.
    StreamParser p;
    feed(from, p, std::string(out, n));
    // A difference leaves the title alone, so the target takes over the terminal's before the two
    // are compared; otherwise the case that sets a title would fail.
    to.title_kind = from.title_kind;
    to.title_len = from.title_len;
    std::memcpy(to.title, from.title, from.title_len);
    EXPECT_EQ(shown(from), shown(to));
  }
}

TEST(TerminalStateDifference, OnlyThePartsAskedFor) {
  TermState to = after("\x1b[?1049h\x1b[?2004h\x1b[1m\x1b(0");
  char out[kDifferenceMax];
  // `out` is passed to the string as an address only, and its bytes are read once both arguments
  // are evaluated, so the call has filled it whichever comes first.
  EXPECT_EQ(std::string(out, state_difference(TermState{}, to, kScreenPart, out)), "\x1b[?1049h");
  EXPECT_EQ(std::string(out, state_difference(TermState{}, to, kModesPart, out)), "\x1b[?2004h");
  EXPECT_EQ(std::string(out, state_difference(TermState{}, to, kRenditionPart, out)),
            "\x1b[0;1m\x1b(0");
}

TEST(TerminalStateDifference, TheLongestStateFits) {
  // Puts each followed mode opposite to its default, and gives the style and the three direct
  // colours three-digit values. The SGR sequence has 26 parameters, below the parser's limit of
  // 32; those past the limit would be lost and the result would be shorter.
  TermState to = after(
      "\x1b[?1;6;12;9;1000;1001;1002;1003;1004;1005;1006;1015;1016;2004;1049h\x1b[?7;25l"
      "\x1b=\x1b[4;20h\x1b[255 q\x1b[1;2;3;4:5;5;6;7;8;9;53;38;2;255;255;255;48;2;255;255;255;"
      "58;2;255;255;255m\x1b(%5\x1b)%5\x0e");
  char out[kDifferenceMax];
  int n = state_difference(TermState{}, to, kAllParts, out);
  // The state comes to 183 bytes: 8 for the screen, 70 for the private modes, 11 for keypad,
  // insert and newline, 7 for the cursor's style, 78 for the rendition and 9 for the character
  // sets. Half the buffer, 256, leaves room for further modes.
  EXPECT_LT(n, kDifferenceMax / 2);
}

}  // namespace
}  // namespace vorn
