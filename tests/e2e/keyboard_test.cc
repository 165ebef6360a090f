// The keyboard typed through the real terminal: the command character, bare
// command keys with no process, creating and switching, copying lines, kill,
// quit, quit when idle, the help screen and the delete character.
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// A run with the fixed prompts and process A current, its first prompt read.
std::unique_ptr<Session> in_a(std::vector<std::string> more = {}) {
  Options options;
  options.args = {"--start-process=a"};
  options.args.insert(options.args.end(), kPrompt.begin(), kPrompt.end());
  options.args.insert(options.args.end(), more.begin(), more.end());
  auto s = std::make_unique<Session>(options);
  s->start();
  EXPECT_TRUE(s->expect("<A> "));
  return s;
}

// A run with no process, the banner read.
std::unique_ptr<Session> idle(std::vector<std::string> more = {}) {
  Options options;
  options.args = kPrompt;
  options.args.insert(options.args.end(), more.begin(), more.end());
  auto s = std::make_unique<Session>(options);
  s->start();
  EXPECT_TRUE(s->expect("information\r\n"));
  EXPECT_TRUE(s->expect_taken());
  return s;
}

// The same line in its clear-screen form.
std::string cleared(const std::string& line) { return kClr + line.substr(kBos.size()); }

// Makes the shell pass the next two bytes it receives to od, raw.
void show_next_two_bytes(Session& s) {
  s.type("stty -icanon -isig -ixon -echo; echo ready; head -c 2 | od -An -tx1; stty sane\r");
  ASSERT_TRUE(s.expect("\r\nready\r\n"));
}

struct PassThroughCase {
  std::vector<std::string> args;
  std::string keys;
  std::string received;  // as od shows the two bytes the shell got
};

void PrintTo(const PassThroughCase& c, std::ostream* os) {
  *os << describe(c.args) << " keys " << escape(c.keys);
}

class PassThrough : public testing::TestWithParam<PassThroughCase> {};

TEST_P(PassThrough, KeysReachTheProcessAsTyped) {
  auto s = in_a(GetParam().args);
  show_next_two_bytes(*s);
  s->type(GetParam().keys);
  EXPECT_TRUE(s->expect(GetParam().received + "\r\n<A> "));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PassThrough,
    testing::Values(PassThroughCase{{}, kCmd + kCmd + "z", " 1c 7a"},  // one command character
                    PassThroughCase{{}, "\xc3\xa9", " c3 a9"},
                    PassThroughCase{{}, std::string("\0\x03", 2), " 00 03"},
                    // Without flow control, control-S and control-Q are keys like others.
                    PassThroughCase{{}, "\x13\x11", " 13 11"},
                    // The delete character and DEL trade places.
                    PassThroughCase{{"--delete-character=8"}, "\x7f\x08", " 08 7f"},
                    PassThroughCase{{"--delete-character=300"}, "\x7f,", " 2c 7f"}));

TEST(DeleteCharacter, AsCommandKeysDelIsHelpAndBackspaceCancels) {
  auto s = idle({"--delete-character=8"});
  s->type("\x08?");
  EXPECT_EQ(s->read_until(kCeoln), msg("[No processes] "));
  s->type("\x7f");
  EXPECT_EQ(s->read_until(kCeoln),
            msg("VORN commands are preceded by C-\\ (control-\\).  The commands are:"));
}

struct BareKeyCase {
  std::vector<std::string> args;
  std::string keys;
  std::string answer;
};

void PrintTo(const BareKeyCase& c, std::ostream* os) { *os << describe(c.args) << " keys " << escape(c.keys); }

class BareKeys : public testing::TestWithParam<BareKeyCase> {};

// With no process every key is a command key; '?' afterwards proves the
// answer was all and the dispatcher is waiting for a command again.
TEST_P(BareKeys, AnswerWithoutTheCommandCharacter) {
  auto s = idle(GetParam().args);
  s->type(GetParam().keys + "?");
  EXPECT_EQ(s->read_until("[No processes] " + kCeoln), GetParam().answer + msg("[No processes] "));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BareKeys,
    testing::Values(
        BareKeyCase{{}, kCmd + kCmd, ""},  // the command character twice does nothing
        BareKeyCase{{}, "a", msg("[Process A nonexistent\x07 (type C-\\ C-n a to create it)]")},
        BareKeyCase{{}, "A", msg("[Process A nonexistent\x07 (type C-\\ C-n A to create it)]")},
        BareKeyCase{{"--process-default=top"}, "q",
                    msg("[Process Q nonexistent\x07 (type C-\\ C-t q to create it)]")},
        BareKeyCase{{"--command-character=33"}, "z",
                    msg("[Process Z nonexistent\x07 (type ! C-n z to create it)]")},
        BareKeyCase{{}, "1", "\x07"},                  // not a process letter
        BareKeyCase{{}, "\x80\xff\xc1", "\x07\x07\x07"},  // no byte above 127 names one
        BareKeyCase{{}, std::string(1, '\0'), "\x07"},
        BareKeyCase{{}, ctl('k') + ctl('g'), "\x07\x07"},  // nothing to kill or cut
        BareKeyCase{{}, ctl('n') + "\x7f", ""},            // create cancelled
        BareKeyCase{{}, ctl('n') + "1", "\x07"},
        BareKeyCase{{}, "\x7f", ""},                       // cancel
        BareKeyCase{{}, ctl('p'), msg("[Print output by default]")},
        BareKeyCase{{}, ctl('w'), msg("[Stop output by default]")}));

TEST(Switching, CreateAndSwitchByLetterInBothCases) {
  auto s = idle();
  s->type(ctl('n') + "a");
  EXPECT_EQ(s->read_until("<A> "), started('A') + "<A> ");
  s->type(kCmd + ctl('n') + "B");
  EXPECT_EQ(s->read_until("<B> "), cleared(started('B')) + "<B> ");
  s->type(kCmd + "a");
  EXPECT_EQ(s->read_until(kCeoln), switched('A'));
  s->type(kCmd + "B");
  EXPECT_EQ(s->read_until(kCeoln), switched('B', 'b', true));
  s->type(kCmd + "b");
  EXPECT_EQ(s->read_until(kCeoln), msg("[Already in process Bb, sh]"));
  s->type(kCmd + "q");
  EXPECT_EQ(s->read_until(kCeoln), msg("[Process Q nonexistent\x07 (type C-\\ C-n q to create it)]"));
  s->type(kCmd + "Q");
  EXPECT_EQ(s->read_until(kCeoln), msg("[Process Q nonexistent\x07 (type C-\\ C-n Q to create it)]"));
  s->type(kCmd + "?");
  EXPECT_EQ(s->read_until(kCeoln), msg("[Processes: Ab Bb*] "));
  // None of the command keys reached the shell.
  s->type("echo $VORN_ID\r");
  EXPECT_EQ(s->read_until("<B> "), "echo $VORN_ID\r\nB\r\n<B> ");
}

TEST(Switching, SwitchCreateMakesAMissingProcess) {
  auto s = in_a({"--switch-create"});
  s->type(kCmd + "q");
  EXPECT_EQ(s->read_until("<Q> "), started('Q') + "<Q> ");
}

TEST(Switching, DefaultOutputFlagGivesNewProcessesTheirMode) {
  auto s = idle({"--default-output-flag=Print"});
  s->type(ctl('n') + "a");
  EXPECT_EQ(s->read_until("<A> "), started('A', 'p') + "<A> ");
}

// B collects what it is given in the file "got", A current with its output
// saved while it is current too. B says when it is about to run cat, so that
// the switch finds cat there.
Options cat_in_b() {
  return {.args = with_prompt({"--start-process=b,a",
                               "--stuff-string=sh -c ': >ready; exec cat' >got",
                               "--stuff-string="})};
}

void start_with_cat_in_b(Session& s) {
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  ASSERT_TRUE(s.expect_file("ready"));
  s.type(kCmd + ctl('i'));
  EXPECT_EQ(s.read_until(kCeoln), msg("[Actv Buffered output from process A]"));
}

TEST(CopyLines, TheLastLinesGoWholeToTheNextProcess) {
  // A's lines are longer than one write into a pseudo-terminal takes.
  Session s(cat_in_b());
  ASSERT_NO_FATAL_FAILURE(start_with_cat_in_b(s));
  s.type("for i in 1 2 3 4 5 6 7 8 9; do printf '%0400d\\n' $i; done\r");
  ASSERT_TRUE(s.expect("9\r\n<A> "));
  s.type(kCmd + ctl('g'));
  EXPECT_EQ(s.read_until(kCeoln), msg("[Enter # lines to move (1-9):"));
  // Return ends the count and goes nowhere.
  s.type("9\r" + kCmd + "b");
  ASSERT_TRUE(s.expect(kBos + "[Switch to process Bb, cat]" + kCeoln));
  ASSERT_TRUE(s.expect("9\r\n\r\n<A> "));
  s.type(ctl('d') + ctl('d'));
  ASSERT_TRUE(s.expect("<B> "));
  // Each line arrives as typed: its carriage return becomes a line end of its own.
  std::string lines = "\n";
  for (char i = '1'; i <= '9'; ++i) lines += std::string(399, '0') + i + "\n\n";
  EXPECT_EQ(s.read_file("got"), lines + "<A> ");
}

// Output drawn with colours, a title and a shell's paste marks: only its
// text goes to the next process, UTF-8 and all.
TEST(CopyLines, TheControlSequencesOfTheOutputStayBehind) {
  Session s(cat_in_b());
  ASSERT_NO_FATAL_FAILURE(start_with_cat_in_b(s));
  s.type("printf '\\033[1;31mred\\033[0m \\303\\251t\\303\\251\\n\\033]0;title\\007"
         "plain\\033(B\\n\\033[?2004h'\r");
  ASSERT_TRUE(s.expect("plain"));
  ASSERT_TRUE(s.expect("\x1b[?2004h<A> "));
  s.type(kCmd + ctl('g') + "2\r" + kCmd + "b");
  ASSERT_TRUE(s.expect(kBos + "[Switch to process Bb, cat]" + kCeoln));
  // B's first prompt may come only now, with what B saved: the shell's
  // answer after cat tells that cat has ended.
  s.type(ctl('d') + ctl('d') + "echo cat-$((1+1))\r");
  ASSERT_TRUE(s.expect("cat-2\r\n"));
  EXPECT_EQ(s.read_file("got"), "\nred \xc3\xa9t\xc3\xa9\n\nplain\n\n<A> ");
}

// A line that a carriage return overwrote, and controls that would act as
// keys in the next process (an interrupt, a line erase): only what the screen
// shows of the line is typed.
TEST(CopyLines, NoControlCharacterActsAsAKeyInTheNextProcess) {
  Session s(cat_in_b());
  ASSERT_NO_FATAL_FAILURE(start_with_cat_in_b(s));
  s.type("printf ' safe\\rEVIL\\003\\025\\177x\\n'\r");
  ASSERT_TRUE(s.expect("x\r\n<A> "));
  s.type(kCmd + ctl('g') + "1\r" + kCmd + "b");
  ASSERT_TRUE(s.expect(kBos + "[Switch to process Bb, cat]" + kCeoln));
  s.type(ctl('d') + ctl('d') + "echo cat-$((1+1))\r");
  ASSERT_TRUE(s.expect("cat-2\r\n"));
  EXPECT_EQ(s.read_file("got"), "\nEVILx\n\n<A> ");
}

TEST(Kill, AskedAndAnsweredNoThenYes) {
  auto s = in_a();
  const std::string question =
      kBos + "[Do you really want to kill process A (y or n)?]" + kCeol + "\x07";
  s->type(kCmd + ctl('k'));
  EXPECT_EQ(s->read_until("\x07"), question);
  s->type("n");
  EXPECT_EQ(s->read_until("\r\n"), " No\r\n");
  // The answer was not typed into the shell.
  s->type("echo still\r");
  EXPECT_EQ(s->read_until("<A> "), "echo still\r\nstill\r\n<A> ");
  s->type(kCmd + ctl('k'));
  EXPECT_EQ(s->read_until("\x07"), question);
  s->type("y");
  EXPECT_EQ(s->read_until(kCeoln), msg("[Killed process A]"));
  EXPECT_TRUE(s->retype_until("?", msg("[No processes] ")));
}

TEST(Kill, ATopLevelProcessCannotBeKilled) {
  Session s({.args = kPrompt});
  // A small login stands in for the system's: a shell with a prompt of its own.
  s.write_file("login", "#!/bin/sh\nPS1='T> '\nexport PS1\nexec /bin/sh -i\n", 0755);
  s.options().env = {{"VORN_LOGIN", s.path("login")}};
  s.start();
  ASSERT_TRUE(s.expect("information\r\n"));
  ASSERT_TRUE(s.expect_taken());
  // C-n, then C-t, then the letter: the last kind asked for wins.
  s.type(ctl('n') + ctl('t') + "t");
  EXPECT_EQ(s.read_until(kCeol + "\r"), started('T', 'b', true));
  ASSERT_TRUE(s.expect("T> "));
  s.type(kCmd + ctl('k'));
  EXPECT_EQ(s.read_until("\x07"), msg("[Can't kill top-level process T]") + "\x07");
  // A login is a job of its own: it knows no VORN_ID.
  s.type("echo id=$VORN_ID.\r");
  EXPECT_TRUE(s.expect("\r\nid=.\r\nT> "));
  s.type("exit\r");
  EXPECT_TRUE(s.retype_until("?", msg("[No processes] ")));
  s.type(ctl('z'));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.expect_no_processes_left());
}

TEST(Quit, AskedWithTheListAndAnsweredNoThenYes) {
  auto s = in_a();
  s->type(kCmd + ctl('z'));
  EXPECT_EQ(s->read_until("\x07"), msg("[Processes: Ab*] ") +
                                       "[Do you really want to quit (y or n)?]" + kCeol + "\x07");
  s->type("x");
  EXPECT_EQ(s->read_until("\r\n"), " No\r\n");
  s->type("echo on\r");
  EXPECT_EQ(s->read_until("<A> "), "echo on\r\non\r\n<A> ");
  s->type(kCmd + ctl('z'));
  EXPECT_TRUE(s->expect("\x07"));
  s->type("Y");
  EXPECT_EQ(s->wait_exit(), 0);
  EXPECT_EQ(s->unread(), " Yes\r" + kClosing);
  EXPECT_TRUE(s->expect_no_processes_left());
}

TEST(Quit, WithNoProcessEndsAtOnce) {
  Session s;
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("information\r\n"));
  ASSERT_TRUE(s.expect_taken());
  s.type(ctl('z'));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.output(), kBanner + kClosing);
  EXPECT_TRUE(same_state(before, s.tty_state()));
}

TEST(QuitWhenIdle, ByKeyEndsWithTheLastProcess) {
  auto s = in_a();
  s->type(kCmd + ctl('x'));
  EXPECT_EQ(s->read_until(kCeoln), msg("[Vorn: will exit when processes terminate]"));
  s->type("exit\r");
  EXPECT_EQ(s->wait_exit(), 0);
  EXPECT_EQ(s->unread(), "exit\r\n" + kClosing);
  EXPECT_TRUE(s->expect_no_processes_left());
}

TEST(QuitWhenIdle, WithNothingRunningWaitsForAProcessToEnd) {
  auto s = idle();
  s->type(ctl('x') + "?");
  EXPECT_EQ(s->read_until("[No processes] " + kCeoln),
            msg("[Vorn: will exit when processes terminate]") + msg("[No processes] "));
  s->type(ctl('n') + "a");
  ASSERT_TRUE(s->expect("<A> "));
  s->type("exit\r");
  EXPECT_EQ(s->wait_exit(), 0);
  EXPECT_TRUE(s->expect(kClosing));
}

// The screen's text is checked in full by the help unit test; here, that the
// key reaches it through the real terminal, every line framed, the first at
// the bottom of the screen, and that the dispatcher waits for a command again.
TEST(Help, ComesOnTheScreenFramedAndTheRunGoesOn) {
  auto s = idle();
  s->type(ctl('h') + "?");
  std::string shown = s->read_until("[No processes] " + kCeoln);
  std::string first = msg("VORN commands are preceded by C-\\ (control-\\).  The commands are:");
  std::string last = "\rType HELP VORN for more information." + kCeoln + msg("[No processes] ");
  ASSERT_GT(shown.size(), first.size() + last.size());
  EXPECT_EQ(shown.substr(0, first.size()), first);
  EXPECT_EQ(shown.substr(shown.size() - last.size()), last);
  std::string middle = shown.substr(first.size(), shown.size() - first.size() - last.size());
  for (size_t at = 0; at < middle.size();) {
    size_t end = middle.find(kCeoln, at);
    ASSERT_NE(end, std::string::npos) << "unframed line: " << escape(middle.substr(at));
    EXPECT_EQ(middle.substr(at, 5), "\r    ") << escape(middle.substr(at, end - at));
    at = end + kCeoln.size();
  }
}

TEST(Help, FromInsideAProcessAfterTheCommandCharacter) {
  auto s = in_a();
  s->type(kCmd + ctl('h'));
  EXPECT_TRUE(s->expect("\rType HELP VORN for more information." + kCeoln));
  // Back to typing into the shell.
  s->type("echo $VORN_ID\r");
  EXPECT_EQ(s->read_until("<A> "), "echo $VORN_ID\r\nA\r\n<A> ");
}

}  // namespace
}  // namespace e2e
