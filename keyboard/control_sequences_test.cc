#include "keyboard/control_sequences.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace vorn {
namespace {

// The scanner works in place and leaves old bytes behind the kept ones, so the string is cut to
// the returned length.
std::string removed(std::string text) {
  int n = remove_control_sequences(reinterpret_cast<unsigned char*>(text.data()),
                                   static_cast<int>(text.size()));
  return text.substr(0, static_cast<size_t>(n));
}

TEST(ControlSequences, AreRemovedAndEverythingElseStays) {
  struct Case {
    std::string output;
    std::string typed;
  };
  // In `a ESC ESC [ m b` the first escape takes nothing with it, since a second escape cannot be
  // its final byte; the second then starts a sequence ending at m, which leaves `ab`.
  const Case cases[] = {
      {"plain \r\n text\x07\b\t", "plain \r\n text\x07\b\t"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\x9b" "31m\x9d", "\x9b" "31m\x9d"},  // not escapes: bytes of UTF-8 text
      {"\x1b[?2004h$ ls\r\n\x1b[?2004l\r", "$ ls\r\n\r"},
      {"\x1b[1;31mred\x1b[0m \x1b[K\x1b[2J\x1b[H", "red "},
      {"\x1b[38:2:1:2:3mx", "x"},
      {"\x1b]0;title\x07" "after", "after"},
      {"\x1b]8;;http://a/\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"\x1bPq#0;2;0;0;0\x1b\\dcs", "dcs"},
      {"\x1b_apc\x07\x1b^pm\x1b\\\x1bXsos\x07.", "."},
      {"\x1b" "7\x1b" "8\x1b=\x1b>\x1bM\x1b" "c", ""},
      {"\x1b(B\x1b)0\x1b#8\x1b%G.", "."},
      {"a\x1b\x1b[mb", "ab"},
      {"cut \x1b[1;3", "cut "},
      {"cut \x1b]0;unended", "cut "},
      {"cut \x1b", "cut "},
      {"\x1b\r\n", "\r\n"},      // an escape before a control: the control stays
      {"\x1b[1\r\nm", "\r\nm"},  // a control sequence broken off by a line end
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.output));
    EXPECT_EQ(removed(c.output), c.typed);
  }
}

std::string typable(std::string text) {
  int n = keep_typable_text(reinterpret_cast<unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
  return text.substr(0, static_cast<size_t>(n));
}

TEST(TypableText, KeepsWhatEachLineShowsAndNoKeyThatActs) {
  struct Case {
    std::string output;
    std::string typed;
  };
  const Case cases[] = {
      {"ls -l\r\n$ ", "ls -l\r\n$ "},
      {"a\tb\nc", "a\tb\nc"},
      {" safe\rEVIL\r\n", "EVIL\r\n"},  // the screen shows what overwrote the line
      {"one\rtwo\rsix\n", "six\n"},
      {"end\r", ""},
      {"\x03\x04\x15\x08\x1c\x7f" "x\x1a\x00y"s, "xy"},
      {"\xc3\xa9\x9b\xe2\x82\xac", "\xc3\xa9\x9b\xe2\x82\xac"},  // UTF-8 and a lone 0x9B stay
      {"a\r\r\nb\r\n\r\n", "a\r\r\nb\r\n\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.output));
    EXPECT_EQ(typable(c.output), c.typed);
  }
}

}  // namespace
}  // namespace vorn
