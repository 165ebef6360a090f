// Signals from outside, whatever the program is waiting for: the ending
// signals while command mode reads its line or while a write to a terminal
// that stopped reading is held up; the other signals that would end a program;
// a stop from job control, which gives the terminal back and takes it again.
#include <dirent.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// The job tables of runs that are still here, in the session's runtime directory.
std::vector<std::string> job_tables(const Session& s) {
  std::vector<std::string> left;
  if (DIR* d = opendir((s.runtime_dir() + "/vorn").c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).rfind("job-", 0) == 0) left.push_back(e->d_name);
    closedir(d);
  }
  return left;
}

// What every end by a signal leaves: the terminal as it was, no process, no
// job table, and the status that names the signal.
void expect_ended_by(Session& s, int sig, const TermState& before) {
  EXPECT_EQ(s.wait_exit(), 128 + sig);
  EXPECT_TRUE(same_state(before, s.tty_state()));
  EXPECT_TRUE(s.expect_no_processes_left());
  EXPECT_EQ(job_tables(s), std::vector<std::string>{});
}

// The command character is the terminal's quit character in the user's
// modes: typed the moment the terminal is given back (a confirmed quit, a
// session's quit or detach), it is no signal to the program or to the
// session's attach command, whose end goes on to its last step.
struct GivenBack {
  const char* name;
  std::vector<std::string> args;
  std::string keys;
};

void PrintTo(const GivenBack& way, std::ostream* os) { *os << way.name; }

class CommandCharacter : public testing::TestWithParam<GivenBack> {};

TEST_P(CommandCharacter, TypedAsTheTerminalIsGivenBackIsNoSignal) {
  Session s({.args = with_prompt(GetParam().args)});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type(GetParam().keys);
  ASSERT_TRUE(s.watch_until([&] { return (s.tty_state().modes.c_lflag & ECHO) != 0; }));
  s.type(kCmd);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(same_state(before, s.tty_state()));
  if (GetParam().keys.back() == 'y') {
    EXPECT_TRUE(s.expect(kClosing));
    EXPECT_TRUE(s.expect_no_processes_left());
    EXPECT_EQ(job_tables(s), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, CommandCharacter,
    testing::Values(GivenBack{"quit", {"--start-process=a,b"}, kCmd + ctl('z') + "y"},
                    GivenBack{"session_quit", {"--session=q", "--start-process=a,b"},
                              kCmd + ctl('z') + "y"},
                    GivenBack{"detach", {"--session=q", "--start-process=a,b"}, kCmd + ctl('d')}),
    [](const testing::TestParamInfo<GivenBack>& info) { return std::string(info.param.name); });

class EndingSignalWhileWaiting : public testing::TestWithParam<int> {};

TEST_P(EndingSignalWhileWaiting, InCommandModeEndsTheProgram) {
  Session s({.args = with_prompt({"--start-process=a"})});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + "+");
  ASSERT_TRUE(s.expect("\r\nCmd>"));
  s.signal(GetParam());
  EXPECT_TRUE(s.expect(kClosing));
  expect_ended_by(s, GetParam(), before);
}

TEST_P(EndingSignalWhileWaiting, OnATerminalThatStoppedReadingEndsTheProgram) {
  // A process writes without end while the terminal is stopped by control-S:
  // the program's write to the terminal is held up.
  Session s({.args = with_prompt({"--flow-control", "--start-process=a", "--stuff-string=yes"})});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("y\r\ny\r\ny\r\n"));
  s.type(ctl('s'));
  ASSERT_TRUE(s.expect_output_stopped());
  s.signal(GetParam());
  // The end does not wait for the terminal; the closing line is dropped.
  EXPECT_TRUE(s.expect_no_processes_left());
  s.type(ctl('q'));
  expect_ended_by(s, GetParam(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalWhileWaiting, testing::Values(SIGTERM, SIGHUP, SIGINT));

// Signals whose default would kill the program outright.
class OtherEndingSignal : public testing::TestWithParam<int> {};

TEST_P(OtherEndingSignal, EndsThroughTheExitHandler) {
  Session s({.args = with_prompt({"--start-process=a,b"})});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  ASSERT_EQ(job_tables(s).size(), 1u);
  s.signal(GetParam());
  EXPECT_TRUE(s.expect(kClosing));
  expect_ended_by(s, GetParam(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, OtherEndingSignal,
                         testing::Values(SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                                         SIGPWR, SIGSTKFLT, SIGIO, SIGRTMIN, SIGRTMAX),
                         [](const testing::TestParamInfo<int>& info) {
                           const char* abbrev = sigabbrev_np(info.param);
                           return abbrev != nullptr ? std::string(abbrev)
                                                    : "RT" + std::to_string(info.param);
                         });

// A file-size limit: the signal it raises is ignored, the program goes on.
TEST(FileSizeLimit, TheSignalIsIgnoredAndTheProgramGoesOn) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.signal(SIGXFSZ);
  s.type("echo alive\r");
  EXPECT_TRUE(s.expect("alive\r\n<A> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(FileSizeLimit, ALogPastTheLimitDoesNotEndTheProgram) {
  Session s({.args = {"-c", "ulimit -f 1; exec \"$0\" \"$@\"", VORN_BINARY, "--log", "--start-process=a",
                      "--begin-prompt=<", "--end-prompt=> "},
             .program = "/bin/sh"});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  // Far more than the 512 bytes the limit lets into the log.
  s.type("i=0; while [ $i -lt 100 ]; do echo line $i of some output; i=$((i+1)); done\r");
  ASSERT_TRUE(s.expect("line 99 of some output\r\n<A> "));
  s.type("echo alive\r");
  EXPECT_TRUE(s.expect("alive\r\n<A> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_LE(s.read_file("VORNA.LOG").size(), 512u);
}

// The program run by a shell with job control, which reports a stop and then
// continues it on a line typed.
const char* const kJobControl =
    "set -m; \"$0\" \"$@\" & echo $! > vorn.pid; fg; echo \"[stopped $?]\"; read line; fg; "
    "echo \"[ended $?]\"";

// Each stop a shell or a user can send from outside.
class Stop : public ::testing::TestWithParam<int> {};

TEST_P(Stop, GivesTheTerminalBackAndTakesItAgainOnContinue) {
  Session s({.args = {"-c", kJobControl, VORN_BINARY, "--start-process=a", "--begin-prompt=<",
                      "--end-prompt=> "},
             .program = "/bin/sh"});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  ASSERT_TRUE(s.expect_taken());
  ASSERT_TRUE(s.expect_file("vorn.pid"));
  pid_t vorn = std::stoi(s.read_file("vorn.pid"));
  kill(vorn, GetParam());
  ASSERT_TRUE(s.expect("[stopped 148]"));
  ASSERT_TRUE(same_state(before, s.tty_state()));
  s.type("\r");
  ASSERT_TRUE(s.expect_taken());
  // Nothing is redrawn: the process goes on where it was.
  s.type("echo back\r");
  EXPECT_TRUE(s.expect("echo back\r\nback\r\n<A> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_TRUE(s.expect(kClosing));
  EXPECT_TRUE(s.expect("[ended 0]"));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(same_state(before, s.tty_state()));
}

// Started in the background, the program stops when it reaches for the
// terminal, as any program does, and starts once brought to the foreground.
// It takes the terminal as it is then: here the shell has no echo while the
// program waits in the background, as a line editor leaves it, and gives it
// back before the program runs.
TEST(StartInTheBackground, StopsUntilBroughtToTheForeground) {
  Session s({.args = {"-c", "set -m; stty -echo -icanon; \"$0\" \"$@\" & sleep 1; stty echo icanon; jobs; fg",
                      VORN_BINARY, "--start-process=a", "--begin-prompt=<", "--end-prompt=> "},
             .program = "/bin/sh"});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("Stopped (tty output)"));
  ASSERT_TRUE(s.expect("<A> "));
  ASSERT_TRUE(s.expect_taken());
  s.type("echo in-$VORN_ID\r");
  EXPECT_TRUE(s.expect("echo in-$VORN_ID\r\nin-A\r\n<A> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_TRUE(s.expect(kClosing));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(same_state(before, s.tty_state()));
}

INSTANTIATE_TEST_SUITE_P(Signals, Stop, ::testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace e2e
