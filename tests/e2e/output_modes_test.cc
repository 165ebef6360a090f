// What becomes of a process's output while the user is elsewhere: the mode
// keys and their messages, the process list's markers, stop, discard and
// print mode in the background, and what command mode sets for the return.
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

struct ModeKeyCase {
  std::string keys;  // after the command character, in process A
  std::string answer;
};

void PrintTo(const ModeKeyCase& c, std::ostream* os) { *os << escape(c.keys); }

class ModeKeys : public testing::TestWithParam<ModeKeyCase> {};

TEST_P(ModeKeys, ReportTheNewSetting) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  std::string answer;
  for (char key : GetParam().keys) {
    s.type(kCmd + std::string(1, key));
    answer += s.read_until(kCeoln);
  }
  EXPECT_EQ(answer, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ModeKeys,
    testing::Values(
        ModeKeyCase{ctl('b'), msg("[Buffer output from process A]")},
        ModeKeyCase{ctl('o'), msg("[Discard output from process A]")},
        ModeKeyCase{ctl('p'), msg("[Print output from process A]")},
        ModeKeyCase{ctl('w'), msg("[Stop output from process A]")},
        ModeKeyCase{ctl('i') + ctl('i'), msg("[Actv Buffered output from process A]") +
                                             msg("[Actv Unbuffered output from process A]")},
        ModeKeyCase{ctl('j') + ctl('j'), msg("[Multshot Buffered output from process A]") +
                                             msg("[Multshot Unbuffered output from process A]")}));

TEST(ProcessList, MarksCurrentHeldAndSavedInSlotOrder) {
  // A in slot 0, C in slot 1 (stopped), B in slot 2, which waits on a fifo
  // with shell builtins only, so that the shell stays the program shown.
  Session s({.args = with_prompt({"--start-process=a,c,b", "--output-flags=b,w,b",
                                  "--stuff-string=echo a''a", "--stuff-string=echo cc",
                                  "--stuff-string=read x <f; echo \"[$x]\""})});
  s.make_fifo("f");
  s.start();
  ASSERT_TRUE(s.expect(started('B')));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A')));
  ASSERT_TRUE(s.expect("aa\r\n<A> "));
  // Once A writes into the fifo, B prints while in the background.
  s.type("echo bb > f\r");
  ASSERT_TRUE(s.expect("echo bb > f\r\n<A> "));
  EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Ab* Cw+ Bb-] ")));
  // Switching shows what B saved and empties its area.
  s.type(kCmd + "b");
  EXPECT_TRUE(s.expect(switched('B')));
  EXPECT_TRUE(s.expect("[bb]\r\n<B> "));
  s.type(kCmd + "?");
  EXPECT_EQ(s.read_until(kCeoln), msg("[Processes: Ab Cw+ Bb*] "));
}

TEST(BackgroundModes, StopHoldsEverythingUntilTheUserComesBack) {
  Session s({.args = with_prompt({"--start-process=a,b", "--output-flags=w",
                                  "--stuff-string=seq 1 3000"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Aw+ Bb*] ")));
  EXPECT_EQ(s.output().find("\r\n1\r\n2\r\n"), std::string::npos);
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(kBos + "[Switch to process Aw, "));
  std::string shown = s.read_until("\r\n3000\r\n");
  EXPECT_NE(shown.find(seq_output(1, 3000)), std::string::npos) << "output lost while stopped";
}

TEST(BackgroundModes, DiscardDropsOutputButLogsIt) {
  Session s({.args = with_prompt({"--start-process=a,b", "--output-flags=o", "--log",
                                  "--stuff-string=seq 1 3000; echo x > done"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  ASSERT_TRUE(s.expect_file("done"));
  EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Ao+ Bb*] ")));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A', 'o')));
  ASSERT_TRUE(s.expect("<A> "));
  EXPECT_EQ(s.output().find("\r\n1\r\n2\r\n3\r\n"), std::string::npos) << "discarded output shown";
  std::string log = s.read_file("VORNA.LOG");
  EXPECT_NE(log.find(seq_output(1, 3000)), std::string::npos) << "the log misses discarded output";
}

TEST(BackgroundModes, PrintShowsOutputWhileElsewhere) {
  Session s({.args = with_prompt({"--start-process=a,b", "--output-flags=p,b",
                                  "--stuff-string=cat f; echo printed-$VORN_ID"})});
  s.make_fifo("f");
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type("echo go > f\r");
  EXPECT_TRUE(s.expect("printed-A\r\n"));
  EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Ap Bb*] ")));
}

TEST(CommandMode, EmitStringIsTypedAtEverySwitchToTheProcess) {
  Session s({.args = with_prompt({"--start-process=a,b"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type(kCmd + "+");
  EXPECT_EQ(s.read_until("Cmd>"), "\r\nCmd>");
  s.type("Sab\r");
  EXPECT_EQ(s.read_until("Sab"), "Sab");
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A')));
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + "b");
  EXPECT_EQ(s.read_until("ab"), switched('B') + "ab");
  s.type(kCmd + "b");
  EXPECT_EQ(s.read_until("ab"), msg("[Already in process Bb, sh]") + "ab");
  // Also after a switch that is refused.
  s.type(kCmd + "q");
  EXPECT_EQ(s.read_until("ab"),
            msg("[Process Q nonexistent\x07 (type C-\\ C-n q to create it)]") + "ab");
  s.type("\r");
  ASSERT_TRUE(s.expect("ababab: not found\r\n<B> "));
  // G with nothing after it clears every process's emit string.
  s.type(kCmd + "+");
  ASSERT_TRUE(s.expect("\r\nCmd>"));
  s.type("g\r");
  s.type(kCmd + "b");
  EXPECT_TRUE(s.expect(msg("[Already in process Bb, sh]")));
  s.type("echo none\r");
  EXPECT_EQ(s.read_until("<B> "), "echo none\r\nnone\r\n<B> ");
}

TEST(CommandMode, ALineLongerThanItsBufferIsCutAndTheRestIgnored) {
  Session s({.args = with_prompt({"--start-process=b"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type(kCmd + "+");
  ASSERT_TRUE(s.expect("\r\nCmd>"));
  s.type("Secho x" + std::string(200, 'y') + "\r");
  s.type(kCmd + "b");
  // Only the first six characters became the emit string; no y reached the shell.
  ASSERT_TRUE(s.expect(msg("[Already in process Bb, sh]") + "echo x"));
  s.type("\r");
  EXPECT_EQ(s.read_until("<B> "), "\r\nx\r\n<B> ");
}

struct SavePrintCase {
  std::string line;          // typed at the command-mode prompt
  std::string confirmation;  // printed after the echo
  size_t replayed;           // bytes of saved output shown again on return
};

void PrintTo(const SavePrintCase& c, std::ostream* os) { *os << c.line; }

class SavePrint : public testing::TestWithParam<SavePrintCase> {};

// With active-output buffering on when the user leaves, the return shows the
// last save-print-length bytes of what the process wrote.
TEST_P(SavePrint, LimitsWhatIsShownAgain) {
  Session s({.args = with_prompt({"--start-process=a,b"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type(kCmd + "+");
  ASSERT_TRUE(s.expect("\r\nCmd>"));
  s.type(GetParam().line + "\r");
  EXPECT_EQ(s.read_until("\r\n"), GetParam().line + GetParam().confirmation);
  s.type(kCmd + ctl('i'));
  EXPECT_EQ(s.read_until(kCeoln), msg("[Actv Buffered output from process B]"));
  s.type("seq 100 199\r");
  ASSERT_TRUE(s.expect("\r\n199\r\n<B> "));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A')));
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + "b");
  ASSERT_TRUE(s.expect(switched('B')));
  std::string saved = "seq 100 199\r\n" + seq_output(100, 199) + "<B> ";
  size_t n = std::min(GetParam().replayed, saved.size());
  EXPECT_EQ(s.read_until("199\r\n<B> "), saved.substr(saved.size() - n));
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SavePrint,
    testing::Values(SavePrintCase{"P100", "[Setting save print to (100)\r\n", 100},
                    SavePrintCase{"p250", "[Setting save print to (250)\r\n", 250},
                    SavePrintCase{"P50", "[Setting save print to (50)\r\n", 4096},
                    SavePrintCase{"A120", "[Setting save prints to (120)\r\n", 120}));

}  // namespace
}  // namespace e2e
