// Processes with real shells: the initial processes and their texts, the
// prompt and VORN_ID, a start that fails, the end of the last process, the
// requests a process makes through the helper commands, and output that a
// process in the background writes while the user is elsewhere.
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Asserts that `text` is the failed start of process `letter` with no process
// current: the announcement, the spawn failure with its status, and "failed!!".
void expect_failed_start(const std::string& text, char letter) {
  std::string head = kBos + "[Starting subprocess " + letter + "..." + kCeol +
                     "[Low level spawn failed - status %X";
  std::string tail = "]failed!!\x07]" + kCeoln;
  ASSERT_EQ(text.size(), head.size() + 8 + tail.size()) << escape(text);
  EXPECT_EQ(text.substr(0, head.size()), head) << escape(text);
  for (char c : text.substr(head.size(), 8))
    EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << escape(text);
  EXPECT_EQ(text.substr(head.size() + 8), tail) << escape(text);
}

TEST(InitialProcesses, LandInTheLastWhileTheFirstSavesItsOutput) {
  Session s({.args = with_prompt({"--start-process=a,b", "--stuff-string=ls; : >done"})});
  s.write_file("alpha.txt", "");
  s.write_file("beta.txt", "");
  s.start();
  EXPECT_EQ(s.read_until(started('B')), kBanner + started('A') + started('B'));
  // Only B's prompt shows; A's listing waits.
  EXPECT_EQ(s.read_until("<B> "), "<B> ");
  EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Ab- Bb*] ")));
  // Once ls is done, the shell is what A shows as its program again.
  ASSERT_TRUE(s.expect_file("done"));
  s.type(kCmd + "a");
  std::string shown = s.read_until("alpha.txt  beta.txt\r\n<A> ");
  EXPECT_EQ(shown.substr(0, switched('A').size()), switched('A')) << escape(shown);
}

TEST(InitialProcesses, EachGetsItsStuffTextWithCommasKept) {
  Session s({.args = with_prompt({"--start-process=a", "--start-process=b",
                                  "--stuff-string=echo one,t''wo", "--stuff-string=echo $VORN_ID-2"})});
  s.start();
  // A stuffed line may be echoed before the shell's first prompt.
  EXPECT_TRUE(s.expect("B-2\r\n"));
  s.type(kCmd + "a");
  EXPECT_TRUE(s.expect(switched('A')));
  EXPECT_TRUE(s.expect("one,two\r\n"));
}

TEST(InitialProcesses, ListStopsAtANameOutOfRange) {
  Session s({.args = with_prompt({"--start-process=a,9,b"})});
  s.start();
  EXPECT_EQ(s.read_until("<A> "), kBanner + started('A') + "<A> ");
  EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Ab*] ")));
}

TEST(AutoStuff, TypedIntoEveryNewSubprocess) {
  Session s({.args = with_prompt({"--start-process=a", "--auto-stuff-string=echo auto-$VORN_ID"})});
  s.start();
  EXPECT_TRUE(s.expect("auto-A\r\n"));
  s.type(kCmd + ctl('n') + "c");
  EXPECT_TRUE(s.expect(started('C')));
  EXPECT_TRUE(s.expect("auto-C\r\n"));
}

struct PromptCase {
  std::vector<std::string> args;
  std::string prompt;
  char letter;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << describe(c.args); }

class Prompt : public testing::TestWithParam<PromptCase> {};

TEST_P(Prompt, FramesTheLetterAndVornIdNamesIt) {
  Session s({.args = GetParam().args});
  s.start();
  ASSERT_TRUE(s.expect(GetParam().prompt));
  s.type("echo id=$VORN_ID\r");
  EXPECT_TRUE(s.expect(std::string("\r\nid=") + GetParam().letter + "\r\n" + GetParam().prompt));
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, Prompt,
    testing::Values(PromptCase{with_prompt({"--start-process=a"}), "<A> ", 'A'},
                    PromptCase{{"--end-prompt=% ", "--start=c"}, "C% ", 'C'},
                    PromptCase{{"/START_PROCESS=(A,B)", "/BEGIN_PROMPT=\"[\"", "/END=\"]$ \""},
                               "[B]$ ", 'B'}));

TEST(FailedStart, ReportsAndLeavesTheProgramUsable) {
  Session s({.args = with_prompt({"--start-process=a"}), .env = {{"SHELL", "/nonexistent/shell"}}});
  s.start();
  ASSERT_TRUE(s.expect(kBanner));
  expect_failed_start(s.read_until(kCeoln), 'A');
  s.type("?");
  EXPECT_EQ(s.read_until(kCeoln), msg("[No processes] "));
  // The letter is free again: the same start fails the same way.
  s.type(ctl('n') + "a");
  expect_failed_start(s.read_until(kCeoln), 'A');
  s.type(ctl('z'));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.expect(kClosing));
}

TEST(FailedStart, EndsTheProgramWhenQuittingOnIdle) {
  Session s({.args = with_prompt({"--start-process=a", "--quit-on-idle"}),
             .env = {{"SHELL", "/nonexistent/shell"}}});
  TermState before = s.tty_state();
  s.start();
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.expect(kClosing));
  EXPECT_TRUE(same_state(before, s.tty_state()));
}

TEST(QuitOnIdle, TheLastShellToExitEndsTheProgram) {
  Session s({.args = with_prompt({"--start-process=a,b", "--quit-on-idle"})});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type("exit\r");
  // B is gone and nothing is current: a bare letter switches to A.
  EXPECT_TRUE(s.retype_until("?", msg("[Processes: Ab-] ")));
  s.type("a");
  EXPECT_TRUE(s.expect(switched('A')));
  EXPECT_TRUE(s.expect("<A> "));
  s.type("exit\r");
  EXPECT_EQ(s.wait_exit(), 0);
  std::string out = s.output();
  EXPECT_EQ(out.substr(out.size() - kClosing.size()), kClosing) << escape(out);
  EXPECT_TRUE(same_state(before, s.tty_state()));
  EXPECT_TRUE(s.expect_no_processes_left());
}

class QuitOnIdleNegated : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(QuitOnIdleNegated, KeepsTheProgramWithNoProcess) {
  Session s({.args = with_prompt(GetParam())});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("exit\r");
  EXPECT_TRUE(s.retype_until("?", msg("[No processes] ")));
}

INSTANTIATE_TEST_SUITE_P(Spellings, QuitOnIdleNegated,
                         testing::Values(std::vector<std::string>{"--start=a", "--quit-on-idle",
                                                                  "--no-quit-on-idle"},
                                         std::vector<std::string>{"/START=A", "/QUIT", "/NOQUIT"}));

TEST(Slots, ANinthProcessFindsNoSlot) {
  Session s({.args = with_prompt({"--start-process=a,b,c,d,e,f,g,h,i"})});
  s.start();
  // The ninth name of the list finds no slot and ends the list.
  EXPECT_TRUE(s.expect(started('H')));
  EXPECT_EQ(s.read_until(kCeoln), msg("[No process slots left--still in Hb]"));
  ASSERT_TRUE(s.expect("<H> "));
  s.type(kCmd + ctl('n') + "z");
  EXPECT_EQ(s.read_until(kCeoln), msg("[No process slots left--still in Hb]"));
  // Each of the others has saved at least its prompt.
  EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Ab- Bb- Cb- Db- Eb- Fb- Gb- Hb*] ")));
}

TEST(InitialProcesses, TheSameNameTwiceTypesBothTexts) {
  Session s({.args = with_prompt({"--start-process=a,a", "--stuff-string=echo o''ne",
                                  "--stuff-string=echo t''wo"})});
  s.start();
  EXPECT_EQ(s.read_until(started('A')), kBanner + started('A'));
  EXPECT_TRUE(s.expect("one\r\n"));
  EXPECT_TRUE(s.expect("two\r\n"));
  EXPECT_EQ(s.output().find("[Already in process"), std::string::npos);
}

TEST(QuitOnExit, TheExitHandlerEndsEveryShell) {
  Session s({.args = with_prompt({"--start-process=a,b,c"})});
  s.start();
  ASSERT_TRUE(s.expect("<C> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.expect(" Yes\r" + kClosing));
  EXPECT_TRUE(s.expect_no_processes_left());
}

TEST(SwitchRequest, CreatesTheProcessAndTypesTheTextIntoIt) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(std::string(VORN_BINARY) + " switch b 'echo h\"\"i'\r");
  EXPECT_TRUE(s.expect(started('B')));
  // The text is typed without a carriage return: nothing runs until one comes.
  EXPECT_TRUE(s.expect("echo h\"\"i"));
  s.type("\r");
  EXPECT_TRUE(s.expect("hi\r\n<B> "));
  s.type("echo $VORN_ID\r");
  EXPECT_TRUE(s.expect("\r\nB\r\n<B> "));
  // The requesting process was stopped; coming back gives it its mode again.
  s.type(kCmd + "a");
  EXPECT_TRUE(s.expect(switched('A')));
  s.type("echo back\r");
  EXPECT_TRUE(s.expect("\r\nback\r\n<A> "));
}

// A request that no output follows is acted on all the same, soon after it
// was made: here the process sleeps on without a prompt.
TEST(SwitchRequest, WithNoOutputAfterItIsActedOnSoon) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(std::string(VORN_BINARY) + " switch b 'echo there' && sleep 60\r");
  EXPECT_TRUE(s.expect(started('B')));
  EXPECT_TRUE(s.expect("echo there"));
}

TEST(SwitchRequest, AValueOfTwoLettersStaysAndAnOutOfRangeOneIsDropped) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  const std::string v = VORN_BINARY;
  // The prompt after each line is output, and output is when requests are seen.
  s.type(v + " define 'VORN$SWITCH' ab\r");
  ASSERT_TRUE(s.expect("\r\n<A> "));
  s.type(v + " show 'VORN$SWITCH'\r");
  EXPECT_EQ(s.read_until("<A> "), v + " show 'VORN$SWITCH'\r\nab\r\n<A> ");
  s.type(v + " define 'VORN$STUFF' x && " + v + " define 'VORN$SWITCH' 9\r");
  ASSERT_TRUE(s.expect("\r\n<A> "));
  s.type("for n in 'VORN$SWITCH' 'VORN$STUFF'; do " + v + " show $n 2>/dev/null || echo gone; done\r");
  EXPECT_TRUE(s.expect("\r\ngone\r\ngone\r\n<A> "));
  s.type(kCmd + "?");
  EXPECT_EQ(s.read_until(kCeoln), msg("[Processes: Ab*] "));
}

TEST(SwitchRequest, ToItselfTypesTheText) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(std::string(VORN_BINARY) + " switch a 'echo self'\r");
  EXPECT_TRUE(s.expect("<A> echo self"));
  s.type("\r");
  EXPECT_TRUE(s.expect("\r\nself\r\n<A> "));
}

TEST(HelperCommands, DefineShowDeassignInsideAProcess) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  const std::string v = VORN_BINARY;
  s.type(v + " define VORN_X 'a value' && " + v + " show VORN_X\r");
  EXPECT_TRUE(s.expect("\r\na value\r\n<A> "));
  s.type(v + " show VORN_X >/dev/full; echo status $?\r");
  EXPECT_TRUE(s.expect(
      "\r\nvorn: cannot write to standard output: No space left on device\r\nstatus 1\r\n<A> "));
  s.type(v + " deassign VORN_X; " + v + " show VORN_X 2>/dev/null || echo gone\r");
  EXPECT_TRUE(s.expect("\r\ngone\r\n<A> "));
  s.type(v + " define bad-name x 2>/dev/null || echo refused\r");
  EXPECT_TRUE(s.expect("\r\nrefused\r\n<A> "));
  s.type(v + " define VORN_X " + std::string(256, 'v') + " 2>/dev/null || echo too-long\r");
  EXPECT_TRUE(s.expect("\r\ntoo-long\r\n<A> "));
  s.type(v + " switch bc 2>/dev/null || echo refused\r");
  EXPECT_TRUE(s.expect("\r\nrefused\r\n<A> "));
}

class HelperOutside : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(HelperOutside, FailsWithAClearMessage) {
  Session s({.args = GetParam(), .no_terminal = true});
  s.start();
  int status = s.wait_exit();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_FALSE(s.stderr_text().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, HelperOutside,
                         testing::Values(std::vector<std::string>{"switch", "b"},
                                         std::vector<std::string>{"define", "VORN_X", "1"},
                                         std::vector<std::string>{"show", "VORN_X"},
                                         std::vector<std::string>{"deassign", "VORN_X"}));

TEST(WindowSize, FollowsTheUserIntoEveryProcessAndStaysAtExit) {
  Session s({.args = with_prompt({"--start-process=a"})});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.resize(50, 132);
  EXPECT_TRUE(s.retype_until("stty size\r", "\r\n50 132\r\n<A> "));
  s.type(kCmd + ctl('n') + "b");
  ASSERT_TRUE(s.expect("<B> "));
  s.type("stty size\r");
  EXPECT_TRUE(s.expect("\r\n50 132\r\n<B> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  // The modes come back as they were; the size is the window's own.
  TermState after = before;
  after.size.ws_row = 50;
  after.size.ws_col = 132;
  EXPECT_TRUE(same_state(after, s.tty_state()));
}

TEST(BackgroundOutput, FarMoreThanTheSaveAreaArrivesWholeAndInOrder) {
  const int kLines = 20000;  // about 108 KB
  Session s({.args = with_prompt({"--start-process=a,b", "--stuff-string=seq 1 20000"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  // A fills its save area and is then held, while B goes on working.
  EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Ab+ Bb*] ")));
  s.type("echo alive\r");
  EXPECT_TRUE(s.expect("\r\nalive\r\n<B> "));
  EXPECT_EQ(s.output().find("\r\n19999\r\n"), std::string::npos);
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(kBos + "[Switch to process Ab, seq]" + kCeoln));
  std::string shown = s.read_until("\r\n" + std::to_string(kLines) + "\r\n");
  std::string all = seq_output(1, kLines);
  size_t at = shown.find(all);
  EXPECT_NE(at, std::string::npos) << "the output of A lost or reordered bytes";
  EXPECT_EQ(shown.find(all, at + 1), std::string::npos);
}

TEST(BackgroundOutput, WithRunOnTheProcessGoesOnAndItsSwitchNamesTheRest) {
  Session s({.args = with_prompt({"--run-on", "--log", "--start-process=a,b",
                                  "--stuff-string=seq 1 20000; : >done"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  // A is not held once its area is full: it finishes while B is current.
  ASSERT_TRUE(s.expect_file("done"));
  EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Ab> Bb*] ")));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A')));
  // The area's newest bytes, then the message; the log has every byte A
  // wrote, so the two together are exactly the log.
  std::string got = s.read_until(ran_on_tail('a'));
  size_t at = got.rfind(kBos + "[Process A: ");
  ASSERT_NE(at, std::string::npos) << escape(got);
  std::string shown = got.substr(0, at);
  std::string log = s.read_file("VORNA.LOG");
  ASSERT_GT(log.size(), shown.size());
  EXPECT_EQ(got.substr(at), ran_on('A', static_cast<long long>(log.size() - shown.size())));
  EXPECT_GT(shown.size(), 3500u);
  EXPECT_LT(shown.size(), 4096u);
  EXPECT_EQ(log.substr(log.size() - shown.size()), shown);
  EXPECT_EQ(shown.substr(shown.size() - 11), "20000\r\n<A> ");
  // Told once: the next return shows only what came since.
  s.type(kCmd + "?");
  EXPECT_EQ(s.read_until(kCeoln), msg("[Processes: Ab* Bb] "));
  s.type(kCmd + "b");
  ASSERT_TRUE(s.expect(switched('B')));
  s.type(kCmd + "a");
  EXPECT_EQ(s.read_until(kCeoln), switched('A'));
  s.type("echo back\r");
  EXPECT_EQ(s.read_until("<A> "), "echo back\r\nback\r\n<A> ");
}

}  // namespace
}  // namespace e2e
