// Programs that draw a full screen, with real shells: the program on the
// alternate screen is asked to draw it again when a switch, a process's
// request or an attach brings it back, after the switch message; a shell at
// its prompt and a line-oriented program are left alone; and vi's screen
// comes back after a switch away.
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

const std::string kProgram = FULL_SCREEN_PROGRAM;
const std::string kVorn = VORN_BINARY;

// The switch message for a process that runs the test program.
std::string switched_to_program(char letter, bool clear = false) {
  return (clear ? kClr : kBos) + "[Switch to process " + letter + "b, full_screen_program]" +
         kCeoln;
}

// A return brings drawings of the program's screen, the last one whole at the
// window's size (one at the size the redraw passes through may come first):
// true when that is all that came.
const std::string kDrawing = "\x1b[H\x1b[2Jdrawn ";

bool drawn_at(Session& s, const std::string& size) {
  std::string end = " at " + size + "\r\n";
  std::string got = s.read_until(end);
  if (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0)
    return false;
  for (size_t at = 0; at < got.size(); at = got.find("\r\n", at) + 2)
    if (got.compare(at, kDrawing.size(), kDrawing) != 0) return false;
  return true;
}

// A on the alternate screen with the test program, B current.
void program_in_a(Session& s, const std::string& args = "") {
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A')));
  s.type(kProgram + args + "\r");
  ASSERT_TRUE(s.expect(args.empty() ? "drawn 0 at 24x80\r\n" : "winch 0\r\n"));
  s.type(kCmd + "b");
  ASSERT_TRUE(s.expect(switched('B')));
}

enum class Back { key, request };
void PrintTo(Back b, std::ostream* os) { *os << (b == Back::key ? "key" : "request"); }

class Redraw : public testing::TestWithParam<Back> {};

TEST_P(Redraw, TheProgramDrawsItsScreenAgainAfterEachReturnAndOnlyThen) {
  Session s({.args = with_prompt({"--start-process=a,b"})});
  ASSERT_NO_FATAL_FAILURE(program_in_a(s));
  for (int n = 1; n <= 2; ++n) {
    s.type("echo meanwhile\r");
    ASSERT_TRUE(s.expect("meanwhile\r\n<B> "));
    if (GetParam() == Back::key)
      s.type(kCmd + "a");
    else
      s.type(kVorn + " switch a\r");
    ASSERT_TRUE(s.expect(switched_to_program('A')));
    // After the message, at each return.
    EXPECT_TRUE(drawn_at(s, "24x80"));
    s.type(kCmd + "b");
    ASSERT_TRUE(s.expect(switched('B')));
  }
  // Staying where one is asks for nothing.
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched_to_program('A')));
  EXPECT_TRUE(drawn_at(s, "24x80"));
  s.type(kCmd + "a");
  EXPECT_EQ(s.read_until(kCeoln), kBos + "[Already in process Ab, full_screen_program]" + kCeoln);
  s.type("q");
  EXPECT_EQ(s.read_until("<A> "), "\x1b[?1049l<A> ");
}

INSTANTIATE_TEST_SUITE_P(Ways, Redraw, testing::Values(Back::key, Back::request));

TEST(Redraw, ALineOrientedProgramAndAShellAtItsPromptGetNothing) {
  Session s({.args = with_prompt({"--start-process=a,b"})});
  ASSERT_NO_FATAL_FAILURE(program_in_a(s, " --lines"));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched_to_program('A')));
  s.type("q");
  EXPECT_EQ(s.read_until("<A> "), "<A> ") << "a window-size signal came";

  // The shell tells of a window-size signal by the next command it runs.
  s.type("trap 'echo got-winch' WINCH; kill -WINCH $$\r");
  ASSERT_TRUE(s.expect("\r\ngot-winch\r\n<A> "));
  s.type(kCmd + "b");
  ASSERT_TRUE(s.expect(switched('B')));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A')));
  s.type("echo after\r");
  EXPECT_EQ(s.read_until("<A> "), "echo after\r\nafter\r\n<A> ");
}

class RedrawOnAttach : public testing::TestWithParam<bool> {};

TEST_P(RedrawOnAttach, AtTheSameSizeOrAnother) {
  bool same_size = GetParam();
  Session first({.args = with_prompt({"--session=screen", "--start-process=a"})});
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type(kProgram + "\r");
  ASSERT_TRUE(first.expect("drawn 0 at 24x80\r\n"));
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);

  Session second({.args = {"attach", "screen"}, .env = {{"XDG_RUNTIME_DIR", first.run_dir()}},
                  .rows = static_cast<unsigned short>(same_size ? 24 : 30),
                  .cols = static_cast<unsigned short>(same_size ? 80 : 100)});
  second.start();
  ASSERT_TRUE(second.expect(switched_to_program('A', true)));
  // Another size also tells the program by itself; signals may come as one.
  EXPECT_TRUE(drawn_at(second, same_size ? "24x80" : "30x100"));
  second.type("q");
  ASSERT_TRUE(second.expect("\x1b[?1049l<A> "));
  second.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(second.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RedrawOnAttach, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "same" : "other");
                         });

TEST(Redraw, ViShowsItsScreenAgainAfterASwitchAway) {
  if (access("/usr/bin/vi", X_OK) != 0) GTEST_SKIP() << "no vi here (.ci/run installs vim-tiny)";
  Session s({.args = with_prompt({"--start-process=a,b"}), .env = {{"TERM", "xterm"}}});
  s.write_file("notes.txt", "a line only vi shows\n");
  ASSERT_NO_FATAL_FAILURE(program_in_a(s));  // it ends here, and vi takes its place
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(" at 24x80\r\n"));
  s.type("q");
  ASSERT_TRUE(s.expect("<A> "));
  s.type("vi notes.txt\r");
  ASSERT_TRUE(s.expect("a line only vi shows"));
  s.type(kCmd + "b");
  ASSERT_TRUE(s.expect(switched('B')));
  s.type("clear; echo elsewhere\r");
  ASSERT_TRUE(s.expect("elsewhere\r\n<B> "));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(kBos + "[Switch to process Ab, vim]" + kCeoln));
  EXPECT_TRUE(s.expect("a line only vi shows")) << "vi did not draw its screen again";
  s.type("\x1b:q!\r");
  EXPECT_TRUE(s.expect("<A> "));
}

}  // namespace
}  // namespace e2e
