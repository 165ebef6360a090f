// The view key: the current process's kept output in the user's pager, on
// the user's terminal in the user's modes; the process's output kept, not
// shown, while the pager runs, and shown on the switch back.
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// A pager that records what it was given and the terminal it got, then
// waits until process A's history holds the line A prints while it runs.
std::string recording_pager(const Session& s) {
  const std::string d = s.dir();
  return "#!/bin/sh\n"
         "echo \"$#:$*\" > " + d + "/args\n"
         "cat > " + d + "/given\n"
         "stty -a < /dev/tty > " + d + "/modes 2>&1\n"
         "if [ -t 0 ]; then echo tty; else echo file; fi > " + d + "/stdin\n"
         "if [ -t 1 ]; then out=tty; else out=other; fi; echo $out > " + d + "/stdout\n"
         "ps -o stat= -p $$ > " + d + "/stat\n"
         "touch " + d + "/go\n"
         "until " VORN_BINARY " history a | grep -q kept-while-paging; do sleep 0.05; done\n";
}

TEST(ViewKey, ShowsTheKeptOutputInThePagerAndSwitchesBackAfterIt) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.write_file("pager.sh", recording_pager(s), 0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("echo one; echo two\r");
  ASSERT_TRUE(s.expect("two\r\n<A> "));
  s.type("w=kept; while [ ! -e go ]; do sleep 0.1; done; echo $w-while-paging\r");
  ASSERT_TRUE(s.expect("$w-while-paging\r\n"));
  const std::string kept = s.output().substr(s.output().find("<A> "));

  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.expect_file("go"));
  std::string meanwhile = s.read_until(switched('A'));
  EXPECT_EQ(meanwhile.find("kept-while-paging"), std::string::npos)
      << "shown while the pager ran: " << escape(meanwhile);
  EXPECT_TRUE(s.expect("kept-while-paging\r\n<A> "));

  EXPECT_TRUE(s.read_file("given") == kept) << escape(s.read_file("given"));
  EXPECT_EQ(s.read_file("args"), "0:\n");
  EXPECT_EQ(s.read_file("stdin"), "file\n");
  EXPECT_EQ(s.read_file("stdout"), "tty\n");
  EXPECT_NE(s.read_file("stat").find('+'), std::string::npos) << "not the terminal's foreground";
  const std::string modes = s.read_file("modes");
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << "the user's modes: " << modes;

  // The keys are the process's again, and the terminal the program's.
  s.type("echo back\r");
  EXPECT_TRUE(s.expect("back\r\n<A> "));
  EXPECT_EQ(s.tty_state().modes.c_lflag & (ECHO | ICANON), 0u);
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(ViewKey, InASessionTheKeysThatSignalReachThePagerAsKeys) {
  // A session's terminal has the attach command in its foreground, which
  // would end the session on a control-C.
  Session s({.args = with_prompt({"--session=paged", "--start-process=a"})});
  const std::string d = s.dir();
  s.write_file("pager.sh",
               "#!/bin/sh\nstty -a <&1 > " + d + "/modes 2>&1\ntouch " + d +
                   "/go\nwhile [ ! -e " + d + "/release ]; do sleep 0.05; done\n",
               0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.expect_file("go"));
  s.type(ctl('c') + ctl('z'));
  s.write_file("release", "");
  EXPECT_TRUE(s.expect(switched('A')));
  EXPECT_NE(s.read_file("modes").find("-isig"), std::string::npos) << s.read_file("modes");
  // The keys the pager left unread are A's now: the control-C interrupts
  // its shell, which shows it is ready again by a fresh prompt.
  EXPECT_TRUE(s.expect("<A> "));
  s.type("echo alive\r");
  EXPECT_TRUE(s.expect("alive\r\n<A> "));
  EXPECT_TRUE(s.running());
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

// A writer far past its save area while it is viewed: in every mode it goes
// on, and the switch back shows the area's newest and names the rest.
class ViewedWriter : public testing::TestWithParam<const char*> {};

TEST_P(ViewedWriter, GoesOnAndTheReturnNamesWhatItsHistoryHoldsMore) {
  Session s({.args = with_prompt({"--start-process=a",
                                  std::string("--output-flags=") + GetParam()})});
  const std::string d = s.dir();
  // Ends once the writer has finished and prompted, or after 20 s.
  s.write_file("pager.sh",
               "#!/bin/sh\ncat > /dev/null\ntouch " + d + "/go\nn=0\n"
               "until [ -e " + d + "/done ] && " VORN_BINARY " history a | tail -c 4 | grep -q '<A> '; do\n"
               "  n=$((n+1)); [ $n -gt 400 ] && { echo late > " + d + "/late; exit; }; sleep 0.05\n"
               "done\n",
               0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("while [ ! -e go ]; do sleep 0.05; done; seq 1 6000; : > done\r");
  ASSERT_TRUE(s.expect("done\r\n"));
  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.expect(switched('A', GetParam()[0]), milliseconds(30000)));
  EXPECT_FALSE(s.file_exists("late")) << "the viewed writer was held";
  std::string got = s.read_until(ran_on_tail('a'));
  size_t at = got.rfind(kBos + "[Process A: ");
  ASSERT_NE(at, std::string::npos) << escape(got.substr(0, 200));
  std::string shown = got.substr(0, at);
  std::string all = seq_output(1, 6000) + "<A> ";
  ASSERT_LT(shown.size(), all.size());
  EXPECT_EQ(all.substr(all.size() - shown.size()), shown);
  EXPECT_EQ(got.substr(at), ran_on('A', static_cast<long long>(all.size() - shown.size())));
  s.type("echo back\r");
  EXPECT_TRUE(s.expect("back\r\n<A> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ViewedWriter, testing::Values("b", "w", "o", "p"));

TEST(ViewKey, WithNoHistoryKeptSaysSoAndStays) {
  Session s({.args = with_prompt({"--history=0", "--start-process=a"}),
             .env = {{"PAGER", "/bin/false"}}});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + ctl('v'));
  EXPECT_TRUE(s.expect(msg("[No history is kept (--history=0) of process A]") + "\x07"));
  s.type("echo still\r");
  EXPECT_TRUE(s.expect("still\r\n<A> "));
}

// A real less behind a script that notes its process (the script's name
// keeps less where it starts, at the top).
std::string noting_less(const Session& s) {
  return "#!/bin/sh\necho $$ > " + s.dir() + "/pager-pid\nexec less -R\n";
}

// Shows process A's kept output in a real less, and waits until less shows
// it; the pager's process id.
pid_t page_with_less(Session& s) {
  s.type("echo seen-$((6*7))\r");
  if (!s.expect("seen-42\r\n<A> ")) return -1;
  s.type(kCmd + ctl('v'));
  if (!s.expect_file("pager-pid") || !s.expect("seen-42")) return -1;
  return std::stoi(s.read_file("pager-pid"));
}

// The ways a session's terminal goes while the pager has it.
enum class Gone { end, attach, stop, hang_up };
void PrintTo(Gone how, std::ostream* os) {
  const char* names[] = {"end", "attach", "stop", "hang_up"};
  *os << names[static_cast<int>(how)];
}

class PagerInASession : public testing::TestWithParam<Gone> {};

TEST_P(PagerInASession, IsEndedBeforeTheTerminalIsGivenBackOrMoved) {
  Session first({.args = with_prompt({"--session=paged", "--start-process=a"})});
  first.write_file("pager.sh", noting_less(first), 0755);
  first.options().env.push_back({"PAGER", first.path("pager.sh")});
  TermState before = first.tty_state();
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  pid_t pager = page_with_less(first);
  ASSERT_GT(pager, 0);
  Options beside{.env = {{"XDG_RUNTIME_DIR", first.run_dir()}}};
  beside.args = {"attach", "paged"};
  Session second(beside);
  beside.args = {"end", "paged"};
  Session end(beside);
  switch (GetParam()) {
    case Gone::end:
      end.start();
      EXPECT_EQ(end.wait_exit(), 0);
      EXPECT_EQ(first.wait_exit(), 0);
      EXPECT_TRUE(first.expect(kClosing));
      break;
    case Gone::attach:
      second.start();
      EXPECT_EQ(first.wait_exit(), 0);
      EXPECT_TRUE(first.expect("[Session paged was attached from another terminal]\r\n"));
      // The new terminal is the session's: the process viewed is current there.
      EXPECT_TRUE(second.expect(switched('A', 'b', true)));
      second.type("echo here-$((1+1))\r");
      EXPECT_TRUE(second.expect("here-2\r\n<A> "));
      break;
    case Gone::stop:
      first.signal(SIGTSTP);  // to the attach command: the session detaches
      EXPECT_EQ(first.wait_exit(), 0);
      EXPECT_TRUE(first.expect("[Detached from session paged; to come back: vorn attach paged]"));
      break;
    case Gone::hang_up:
      first.hang_up();
      EXPECT_EQ(first.wait_exit(), 0);
      break;
  }
  EXPECT_TRUE(first.wait_until([&] { return !process_alive(pager); })) << "the pager goes on";
  if (GetParam() != Gone::hang_up) {
    EXPECT_TRUE(same_state(before, first.tty_state()));
  }
  if (GetParam() == Gone::stop || GetParam() == Gone::hang_up) {
    second.start();
    EXPECT_TRUE(second.expect(switched('A', 'b', true)));
  }
  if (GetParam() != Gone::end) {
    second.type(kCmd + ctl('z') + "y");
    EXPECT_EQ(second.wait_exit(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, PagerInASession,
                         testing::Values(Gone::end, Gone::attach, Gone::stop, Gone::hang_up),
                         [](const testing::TestParamInfo<Gone>& info) {
                           std::ostringstream name;
                           PrintTo(info.param, &name);
                           return name.str();
                         });

// A run started by a shell with job control, as from the user's own shell:
// the shell prints the run's exit status once it has ended.
Options from_a_shell(std::vector<std::string> args) {
  std::vector<std::string> all = {"-c", "set -m; \"$0\" \"$@\"; echo \"status $?\"",
                                  VORN_BINARY};
  for (auto& a : with_prompt(std::move(args))) all.push_back(a);
  return {.args = all, .program = "/bin/sh"};
}

class SignalWhilePaging : public testing::TestWithParam<int> {};

TEST_P(SignalWhilePaging, EndsTheRunWithThePagerEndedAndTheTerminalGivenBack) {
  Session s(from_a_shell({"--start-process=a"}));
  s.write_file("pager.sh", noting_less(s), 0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  pid_t pager = page_with_less(s);
  ASSERT_GT(pager, 0);
  pid_t program = s.child();
  ASSERT_GT(program, 0);
  kill(program, GetParam());
  EXPECT_TRUE(s.expect(kClosing));
  EXPECT_TRUE(s.expect("status " + std::to_string(128 + GetParam()) + "\r\n"));
  EXPECT_FALSE(process_alive(pager));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(same_state(before, s.tty_state()));
  EXPECT_TRUE(s.expect_no_processes_left());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhilePaging, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A pager deaf to the hang-up, and what it started, are killed after a moment.
TEST(ViewKey, APagerThatIgnoresTheHangUpIsKilled) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.write_file("pager.sh",
               "#!/bin/sh\ntrap '' HUP\necho $$ > " + s.dir() +
                   "/pager-pid\nwhile :; do sleep 0.05; done\n",
               0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.expect_file("pager-pid"));
  s.signal(SIGTERM);
  EXPECT_TRUE(s.expect(kClosing));
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
  EXPECT_TRUE(same_state(before, s.tty_state()));
  EXPECT_TRUE(s.expect_no_processes_left());
}

// PAGER with nothing in it but blanks is as if unset: less, at the end.
class BlankPager : public testing::TestWithParam<std::string> {};

TEST_P(BlankPager, IsAsIfUnset) {
  Session s({.args = with_prompt({"--start-process=a"}), .env = {{"PAGER", GetParam()}}});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("seq 1 60\r");
  ASSERT_TRUE(s.expect("60\r\n<A> "));
  s.type(kCmd + ctl('v'));
  EXPECT_TRUE(s.expect("(END)"));
  s.type("q");
  EXPECT_TRUE(s.expect(switched('A')));
  s.type("echo alive\r");
  EXPECT_TRUE(s.expect("alive\r\n<A> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, BlankPager, testing::Values("", " ", "\t", " \t "),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return std::string(info.index == 0   ? "empty"
                                              : info.index == 1 ? "space"
                                              : info.index == 2 ? "tab"
                                                                : "mixed");
                         });

bool echoes(Session& s) { return (s.tty_state().modes.c_lflag & ECHO) != 0; }

// The command character is the terminal's quit character in the user's
// modes: typed the moment the terminal gets them for the pager, it is the
// pager's, never a signal to the program.
TEST(ViewKey, TheCommandCharacterTypedAsThePagerStartsIsNoSignalToTheProgram) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.write_file("pager.sh", noting_less(s), 0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.watch_until([&] { return echoes(s); }));
  s.type(kCmd);
  // The quit signal may end the pager before it can take it, or less ignores it.
  ASSERT_TRUE(s.wait_until([&] {
    return s.unread().find("(END)") != std::string::npos ||
           s.unread().find(switched('A')) != std::string::npos || !s.running();
  }));
  ASSERT_TRUE(s.running()) << "ended by " << s.wait_exit() - 128;
  if (s.unread().find(switched('A')) == std::string::npos) s.type("q");
  EXPECT_TRUE(s.expect(switched('A')));
  s.type("echo alive\r");
  EXPECT_TRUE(s.expect("alive\r\n<A> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

// The same at the pager's end: once the program has the terminal's
// foreground again, the terminal is in its modes, and the command character
// is a key.
TEST(ViewKey, TheCommandCharacterTypedAsThePagerEndsIsAKey) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.write_file("pager.sh", noting_less(s), 0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  pid_t pager = page_with_less(s);
  ASSERT_GT(pager, 0);
  ASSERT_NE(s.foreground_group(), s.pid());
  s.type("q");
  ASSERT_TRUE(s.watch_until([&] { return s.foreground_group() == s.pid(); }));
  s.type(kCmd + "?");
  EXPECT_TRUE(s.expect(msg("[Processes: Ab*] ")));
  EXPECT_TRUE(s.running());
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

// The pager's terminal must block, the program's never: after a pager,
// the program still ends on a signal while the terminal takes no output.
TEST(ViewKey, AfterThePagerTheProgramStillNeverWaitsOnTheTerminal) {
  Session s({.args = with_prompt({"--flow-control", "--start-process=a"}),
             .env = {{"PAGER", "true"}}});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.expect(switched('A')));
  s.type("yes\r");
  ASSERT_TRUE(s.expect("y\r\ny\r\ny\r\n"));
  s.type(ctl('s'));
  ASSERT_TRUE(s.expect_output_stopped());
  s.signal(SIGTERM);
  EXPECT_TRUE(s.expect_no_processes_left());
  s.type(ctl('q'));
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

}  // namespace
}  // namespace e2e
