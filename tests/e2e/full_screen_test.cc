// Programs that draw a full screen, with real shells: the program on the
// alternate screen is asked to draw it again when a switch, a process's
// request or an attach brings it back, after the switch message; a shell at
// its prompt and a line-oriented program are left alone; and vi's screen
// comes back after a switch away. The user's terminal goes to the screen the
// process switched to draws on, and leaves the alternate screen before it is
// given back.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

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

const std::string kEnter = "\x1b[?1049h";
const std::string kLeave = "\x1b[?1049l";

// What the terminal received after it last entered the alternate screen
// leaves it before `closing`.
testing::AssertionResult left_before(const std::string& output, const std::string& closing) {
  size_t entered = output.rfind(kEnter);
  if (entered == std::string::npos) return testing::AssertionFailure() << "never entered";
  size_t end = output.find(closing, entered);
  size_t left = output.find(kLeave, entered);
  if (end == std::string::npos || left == std::string::npos || left > end)
    return testing::AssertionFailure() << escape(output.substr(entered));
  return testing::AssertionSuccess();
}

testing::AssertionResult drawn_at(Session& s, const std::string& size) {
  std::string end = " at " + size + "\r\n";
  std::string got = s.read_until(end);
  if (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0)
    return testing::AssertionFailure() << "got " << escape(got);
  for (size_t at = 0; at < got.size(); at = got.find("\r\n", at) + 2)
    if (got.compare(at, kDrawing.size(), kDrawing) != 0)
      return testing::AssertionFailure() << "got " << escape(got);
  return testing::AssertionSuccess();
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
  EXPECT_EQ(s.read_until(switched('B')), (args.empty() ? kLeave : "") + switched('B'));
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
    // The request's echo and B's prompt may come first.
    std::string got = s.read_until(switched_to_program('A'));
    std::string want = kEnter + switched_to_program('A');
    EXPECT_EQ(got.substr(got.size() < want.size() ? 0 : got.size() - want.size()), want);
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
  // The message covered the screen: the next key asks for a redraw first,
  // which the program may start before it reads the key that ends it.
  s.type("q");
  std::string got = s.read_until("<A> ");
  ASSERT_GE(got.size(), kLeave.size() + 4);
  EXPECT_EQ(got.substr(got.size() - kLeave.size() - 4), kLeave + "<A> ");
  for (size_t at = 0; at + kLeave.size() + 4 < got.size(); at = got.find("\r\n", at) + 2)
    EXPECT_EQ(got.compare(at, kDrawing.size(), kDrawing), 0) << escape(got);
}

// A message over a full-screen program is shown where it always is, and the
// next key typed to the program comes after a redraw of its screen; a key
// after that one asks for nothing more.
TEST(Redraw, AMessageOverTheProgramIsFollowedByARedrawAtTheNextKey) {
  Session s({.args = with_prompt({"--start-process=a,b"})});
  ASSERT_NO_FATAL_FAILURE(program_in_a(s));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched_to_program('A')));
  EXPECT_TRUE(drawn_at(s, "24x80"));
  s.type(kCmd + "?");
  EXPECT_EQ(s.read_until(kCeoln), msg("[Processes: Ab* Bb] "));
  s.type("x");
  EXPECT_TRUE(drawn_at(s, "24x80"));
  s.type("q");
  EXPECT_EQ(s.read_until("<A> "), kLeave + "<A> ");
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
  ASSERT_TRUE(second.expect(kEnter + switched_to_program('A', true)));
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

TEST(Screens, TheTerminalGoesWhereTheProcessSwitchedToDraws) {
  Session s({.args = with_prompt({"--start-process=a,c,b"})});
  ASSERT_NO_FATAL_FAILURE(program_in_a(s));
  struct Step {
    char to;
    std::string bytes;  // what the terminal gets through the switch message
  };
  const Step steps[] = {
      {'C', switched('C')},                     // shell to shell: nothing more
      {'B', switched('B')},
      {'A', kEnter + switched_to_program('A')},  // the program's redraw fills it
      {'C', kLeave + switched('C')},
      {'A', kEnter + switched_to_program('A')},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("to ") + step.to);
    s.type(kCmd + static_cast<char>(step.to - 'A' + 'a'));
    EXPECT_EQ(s.read_until(step.bytes), step.bytes);
    // What the process shows after the message is read to its end.
    if (step.to == 'A') {
      ASSERT_TRUE(drawn_at(s, "24x80"));
    } else {
      s.type(std::string("echo here") + step.to + "\r");
      ASSERT_TRUE(s.expect(std::string("here") + step.to + "\r\n<" + step.to + "> "));
    }
  }
  // A process started from the program starts on the normal screen.
  s.type(kCmd + ctl('n') + "d");
  EXPECT_EQ(s.read_until(started('D')), kLeave + started('D'));
  ASSERT_TRUE(s.expect("<D> "));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(kEnter + switched_to_program('A')));
  // Once the program has left by itself, the terminal has too.
  s.type("q");
  ASSERT_TRUE(s.expect(kLeave + "<A> "));
  s.type(kCmd + "b");
  EXPECT_EQ(s.read_until(switched('B')), switched('B'));
}

TEST(Screens, ExitLeavesTheAlternateScreenAndGivesTheModesBack) {
  Session s({.args = with_prompt({"--start-process=a"})});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kProgram + "\r");
  ASSERT_TRUE(s.expect("drawn 0 at 24x80\r\n"));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(left_before(s.output(), kClosing));
  EXPECT_TRUE(same_state(before, s.tty_state()));
}

TEST(Screens, DetachAndTheAttachingTerminalsEndLeaveTheAlternateScreen) {
  Session first({.args = with_prompt({"--session=leave", "--start-process=a"})});
  TermState before = first.tty_state();
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type(kProgram + "\r");
  ASSERT_TRUE(first.expect("drawn 0 at 24x80\r\n"));
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_TRUE(left_before(first.output(), "[Detached from session leave"));
  EXPECT_TRUE(same_state(before, first.tty_state()));

  Session second({.args = {"attach", "leave"}, .env = {{"XDG_RUNTIME_DIR", first.run_dir()}}});
  TermState attaching = second.tty_state();
  second.start();
  ASSERT_TRUE(second.expect(kEnter + switched_to_program('A', true)));
  ASSERT_TRUE(drawn_at(second, "24x80"));
  second.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_TRUE(left_before(second.output(), "End VORN"));
  EXPECT_TRUE(same_state(attaching, second.tty_state()));
}

// The rows of the terminal the process `pid` reads; 0 when it cannot be told.
int rows_of(const std::string& pid) {
  int fd = open(("/proc/" + pid + "/fd/0").c_str(), O_RDONLY | O_NOCTTY);
  if (fd < 0) return 0;
  winsize ws{};
  ioctl(fd, TIOCGWINSZ, &ws);
  close(fd);
  return ws.ws_row;
}

// The test program in A, which B left current, is stopped, and the switch
// back to A has begun a redraw it cannot answer yet; *pid is its process.
void stopped_on_return_to_a(Session& s, std::string* pid) {
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A')));
  // Run by a shell that does not watch for stops, as a starved program is
  // not stopped for its shell: the program alone stops.
  s.type("sh -c 'sh -c \"echo \\$\\$ > pid; exec " + kProgram + " --changes\"; :'\r");
  ASSERT_TRUE(s.expect("drawn 0 at 24x80\r\n"));
  *pid = s.read_file("pid").substr(0, s.read_file("pid").find('\n'));
  s.type(kCmd + "b");
  ASSERT_TRUE(s.expect(switched('B')));
  ASSERT_EQ(kill(std::stoi(*pid), SIGSTOP), 0);
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(kEnter + kBos + "[Switch to process Ab, "));
}

// A program that draws whole only when its size changed, stopped across the
// switch that brings it back: it answers the shorter window once it runs, or,
// later than the answer is waited for, gets its size back meanwhile and is
// asked again when it next prints. Either way its last drawing is whole.
class StoppedAcrossASwitch : public testing::TestWithParam<int> {};

TEST_P(StoppedAcrossASwitch, EndsWithAWholeDrawingAtTheWindowsSize) {
  const int stopped_ms = GetParam();
  Session s({.args = with_prompt({"--start-process=a,b"})});
  std::string pid;
  ASSERT_NO_FATAL_FAILURE(stopped_on_return_to_a(s, &pid));
  std::this_thread::sleep_for(std::chrono::milliseconds(stopped_ms));
  // Given back after the wait for an answer, not before.
  EXPECT_EQ(rows_of(pid), stopped_ms < 500 ? 23 : 24);
  ASSERT_EQ(kill(std::stoi(pid), SIGCONT), 0);

  std::string got;
  for (int i = 0; i < 5; ++i) {
    got += s.read_until(" at 24x80\r\n");
    size_t last = got.rfind("\x1b[H");
    if (last != std::string::npos && got.compare(last, kDrawing.size(), kDrawing) == 0) break;
  }
  size_t last = got.rfind("\x1b[H");
  ASSERT_NE(last, std::string::npos) << escape(got);
  EXPECT_EQ(got.substr(last, kDrawing.size()), kDrawing) << escape(got);
  EXPECT_EQ(got.substr(got.size() - 11), " at 24x80\r\n") << escape(got);
  s.type("q");
  EXPECT_EQ(s.read_until("<A> "), kLeave + "<A> ") << "it drew again after its whole drawing";
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, StoppedAcrossASwitch, testing::Values(100, 300, 1000));

// A resize of the user's window while the program has not answered makes it
// draw whole by itself: the request ends there and is not made again.
TEST(Redraw, AResizeMeanwhileWins) {
  Session s({.args = with_prompt({"--start-process=a,b"})});
  std::string pid;
  ASSERT_NO_FATAL_FAILURE(stopped_on_return_to_a(s, &pid));
  s.resize(30, 100);
  for (auto until = std::chrono::steady_clock::now() + kDeadline;
       rows_of(pid) != 30 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(rows_of(pid), 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // past the wait for an answer
  ASSERT_EQ(kill(std::stoi(pid), SIGCONT), 0);
  std::string got = s.read_until(" at 30x100\r\n");
  EXPECT_NE(got.find(kDrawing), std::string::npos) << escape(got);
  s.type("q");
  EXPECT_EQ(s.read_until("<A> "), kLeave + "<A> ") << "asked again after the resize";
}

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
