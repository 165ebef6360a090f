// Where a process's last screen begins in its newest output: lines counted
// as the rows they wrap to, control sequences taking no columns, the prompt
// after the last line end taking the last row.
#include "io/screens.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

TEST(ScreenStart, TheOldestLineThatStillFitsWhole) {
  const std::string k80(80, 'x');
  std::string accents;
  for (int i = 0; i < 80; ++i) accents += "\xc3\xa9";
  struct Case {
    std::string tail;
    int rows, cols;
    std::string drawn;  // what is drawn from the start found
  };
  const Case cases[] = {
      {"a\r\nb\r\n$ ", 2, 80, "b\r\n$ "},
      {"a\r\nb\r\n$ ", 3, 80, "a\r\nb\r\n$ "},
      {"a\r\nb\r\n$ ", 9, 80, "a\r\nb\r\n$ "},
      {"a\r\nb\r\n$ ", 1, 80, "$ "},
      {"a\r\nb\r\n", 2, 80, "b\r\n"},  // an empty last row: the cursor's
      {"a\r\n\r\n$ ", 2, 80, "\r\n$ "},
      {"a\r\n" + k80 + "y\r\n$ ", 2, 80, "$ "},
      {"a\r\n" + k80 + "y\r\n$ ", 3, 80, k80 + "y\r\n$ "},
      {"a\r\n" + k80 + "\r\n$ ", 2, 80, k80 + "\r\n$ "},
      {"a\r\n\x1b[31m" + k80 + "\x1b[0m\x1b]0;title\x07\r\n$ ", 2, 80,
       "\x1b[31m" + k80 + "\x1b[0m\x1b]0;title\x07\r\n$ "},
      {"a\r\n" + accents + "\r\n$ ", 2, 80, accents + "\r\n$ "},
      {"a\r\n\t\t\t\t\t\t\t\t\t\tx\r\n$ ", 2, 80, "$ "},
      {"a\r\n" + k80 + "\r" + "yy\r\n$ ", 2, 80, k80 + "\ryy\r\n$ "},
      {"a\r\n" + k80 + k80 + "z", 2, 80, ""},  // a prompt wider than the rows
      {"$ ", 5, 80, "$ "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.tail) + " in " + std::to_string(c.rows) + " rows");
    const auto* data = reinterpret_cast<const unsigned char*>(c.tail.data());
    int64_t len = static_cast<int64_t>(c.tail.size());
    int64_t start = screen_start(data, len, c.rows, c.cols);
    EXPECT_EQ(c.tail.substr(static_cast<size_t>(start)), c.drawn);
  }
}

}  // namespace
}  // namespace vorn
