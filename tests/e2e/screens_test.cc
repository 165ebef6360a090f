// A process coming back on the screen with --screens (the default in a
// session): under the switch message, the newest of its output that fits,
// long lines counted as the rows they wrap to, ending with its prompt; the
// line that says how much more it printed while away; a plain run unchanged.
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Lines from..to as seq prints them, then the prompt of `letter`.
std::string lines_and_prompt(int from, int to, char letter) {
  return seq_output(from, to) + "<" + letter + "> ";
}

const std::string kLong = std::string(99, '0') + "7";  // 100 columns

struct SizeCase {
  unsigned short rows, cols;
  int first_b;  // B's oldest line drawn, of 101..150
  std::string a_drawn;  // what is drawn of A at a switch to it
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.rows << "x" << c.cols; }

class AttachShowsTheScreens : public testing::TestWithParam<SizeCase> {};

TEST_P(AttachShowsTheScreens, AtTheSameSizeAndAnother) {
  const SizeCase& c = GetParam();
  Session first({.args = with_prompt({"--session=scr", "--start-process=a,b"})});
  first.start();
  ASSERT_TRUE(first.expect("<B> "));
  first.type(kCmd + "a");
  ASSERT_TRUE(first.expect(switched('A')));
  first.type("seq 1 30; printf '%0100d\\n' 7\r");
  ASSERT_TRUE(first.expect(kLong + "\r\n<A> "));
  first.type(kCmd + "b");
  ASSERT_TRUE(first.expect(switched('B')));
  first.type("seq 101 150\r");
  ASSERT_TRUE(first.expect("150\r\n<B> "));
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);

  Session second({.args = {"attach", "scr"}, .env = {{"XDG_RUNTIME_DIR", first.run_dir()}},
                  .rows = c.rows, .cols = c.cols});
  second.start();
  ASSERT_TRUE(second.expect(switched('B', 'b', true)));
  std::string b = lines_and_prompt(c.first_b, 150, 'B');
  EXPECT_EQ(second.read_until("150\r\n<B> "), b);
  second.type(kCmd + "a");
  ASSERT_TRUE(second.expect(switched('A')));
  EXPECT_EQ(second.read_until(kLong + "\r\n<A> "), c.a_drawn);
  second.type("echo typed\r");
  EXPECT_EQ(second.read_until("<A> "), "echo typed\r\ntyped\r\n<A> ");
  second.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(second.wait_exit(), 0);
}

// At 24 rows: 23 under the message; A's long line takes 2 of 80 columns, 1 of 100.
INSTANTIATE_TEST_SUITE_P(
    Sizes, AttachShowsTheScreens,
    testing::Values(SizeCase{24, 80, 129, seq_output(11, 30) + kLong + "\r\n<A> "},
                    SizeCase{30, 100, 123, seq_output(4, 30) + kLong + "\r\n<A> "}));

// A process that printed more while away than its screen shows: the line
// that names the rest comes right after the switch message, and takes a row.
TEST(Screens, MorePrintedWhileAwayIsNamedUnderTheSwitchMessage) {
  Session s({.args = with_prompt({"--screens", "--run-on", "--start-process=a,b"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A')));
  s.type("while [ ! -e go ]; do sleep 0.05; done; seq 1 2000; : > done\r");
  ASSERT_TRUE(s.expect("done\r\n"));
  s.type(kCmd + "b");
  ASSERT_TRUE(s.expect(switched('B')));
  ASSERT_TRUE(s.expect("<B> "));
  s.write_file("go", "");
  ASSERT_TRUE(s.expect_file("done"));
  ASSERT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Ab> Bb*] ")));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A')));
  const std::string drawn = lines_and_prompt(1980, 2000, 'A');
  const long long away = static_cast<long long>(lines_and_prompt(1, 2000, 'A').size());
  EXPECT_EQ(s.read_until(drawn), ran_on('A', away - static_cast<long long>(drawn.size())) + drawn);
}

// Without --screens a plain run releases what was saved, as it always has;
// so does a process whose history is not kept.
TEST(Screens, APlainRunReleasesTheSaveAreaUnlessAsked) {
  const std::vector<std::pair<std::vector<std::string>, bool>> runs = {
      {{}, false}, {{"--screens"}, true}, {{"--screens", "--history=0"}, false}};
  for (const auto& [options, asked] : runs) {
    SCOPED_TRACE(describe(options));
    std::vector<std::string> args = {"--start-process=a,b"};
    args.insert(args.end(), options.begin(), options.end());
    Session s({.args = with_prompt(args)});
    s.start();
    ASSERT_TRUE(s.expect("<B> "));
    s.type(kCmd + "a");
    ASSERT_TRUE(s.expect(switched('A')));
    s.type("seq 1 3\r");
    ASSERT_TRUE(s.expect("3\r\n<A> "));
    s.type(kCmd + "b");
    ASSERT_TRUE(s.expect(switched('B')));
    s.type(kCmd + "a");
    ASSERT_TRUE(s.expect(switched('A')));
    s.type("echo x\r");
    std::string got = s.read_until("x\r\n<A> ");
    EXPECT_EQ(got, std::string(asked ? "<A> seq 1 3\r\n" + lines_and_prompt(1, 3, 'A') : "") +
                       "echo x\r\nx\r\n<A> ");
    s.type(kCmd + ctl('z') + "y");
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

// The pager's end brings the process back as a switch does: its last screen.
TEST(Screens, TheReturnFromThePagerDrawsTheLastScreen) {
  Session s({.args = with_prompt({"--session=paged", "--start-process=a"}),
             .env = {{"PAGER", "/bin/true"}}});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("seq 1 40\r");
  ASSERT_TRUE(s.expect("40\r\n<A> "));
  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.expect(switched('A')));
  EXPECT_EQ(s.read_until("40\r\n<A> "), lines_and_prompt(19, 40, 'A'));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
}  // namespace e2e
