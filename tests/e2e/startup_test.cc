// Start-up and exit seen from the user's terminal: the banner, the warnings
// of bad option values, rejected command lines, the terminal taken over and
// given back exactly, and the cases without a usable terminal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Runs the program in a harness Session on a terminal of its own, then compares its output, its
// exit status and the terminal's modes with literal expectations. Tests that send keys or signals
// first wait for a sign that the program is ready: a prompt, the taken terminal, or the answer to
// '?'. Where the terminal must come back unchanged, its state is read before start() and compared
// after wait_exit(). The parameterized suites keep their cases in tables, so a new option value,
// signal or terminal type is usually one more row. The last test needs root, because it runs the
// program as another user.
std::string banner(const std::string& command_name) {
  return "Begin VORN V5.2 VAX\r\nType " + command_name + " control-h for information\r\n";
}

// Once the program has taken the terminal, a bare '?' answers with the
// process list: after that answer the program reads keys.
testing::AssertionResult until_reading_keys(Session& s) {
  // The wait comes first because a terminal still in cooked mode would echo the '?' and hold it
  // until a line end. The failed result is returned as it is, so its message reaches the caller's
  // ASSERT_TRUE.
  if (auto taken = s.expect_taken(); !taken) return taken;
  s.type("?");
  // The text matches only a run with no process, so tests that start shells wait for a prompt
  // instead.
  return s.expect("[No processes] " + kCeoln);
}

// One command line and its opening text. `expected` has to end with the banner's "information"
// line, because the test reads up to exactly there.
struct BannerCase {
  std::vector<std::string> args;
  std::string expected;  // everything written before the terminal is taken
};

// googletest finds this overload by argument-dependent lookup and names a failing case by its
// command line.
void PrintTo(const BannerCase& c, std::ostream* os) { *os << describe(c.args); }

class Banner : public testing::TestWithParam<BannerCase> {};

TEST_P(Banner, OpensTheRunAndEndVornClosesIt) {
  Session s({.args = GetParam().args});
  s.start();
  // Warnings stand before the banner, so reading up to the banner's last word takes them in and
  // checks their order too.
  EXPECT_EQ(s.read_until("information\r\n"), GetParam().expected);
  ASSERT_TRUE(until_reading_keys(s));
  s.signal(SIGTERM);
  s.wait_exit();
  // The whole output is compared, so stray text anywhere in the run fails the test. The "[No
  // processes]" message is part of it because until_reading_keys() typed a '?'.
  EXPECT_EQ(s.output(), GetParam().expected + msg("[No processes] ") + kClosing);
}

// The delete character is reported as a signed 8-bit value, 200 - 256 = -56, while command
// character 128 is printed unchanged. The log prefixes of 74 and 75 characters sit on either side
// of the length limit. A value may follow '=' or be the next argument, as with 127 and 2.5. In the
// last row --gear comes first on the command line, yet its warning comes last.
INSTANTIATE_TEST_SUITE_P(
    Forms, Banner,
    testing::Values(BannerCase{{}, banner("control-\\")},
                    BannerCase{{"--command-character=1"}, banner("control-a")},
                    BannerCase{{"/COMMAND=0"}, banner("control-@")},
                    BannerCase{{"--command-character=32"}, banner("SPC")},
                    BannerCase{{"--command-character=33"}, banner("!")},
                    BannerCase{{"--command-character", "127"}, banner("DEL")},
                    // Bad values are reported before the banner, which shows the fallback.
                    BannerCase{{"--command-character=26"},
                               "[Illegal command character (26); using C-\\ instead]\r\n" +
                                   banner("control-\\")},
                    BannerCase{{"--command-character=128"},
                               "[Illegal command character (128); using C-\\ instead]\r\n" +
                                   banner("control-\\")},
                    BannerCase{{"--delete-character=200"},
                               "[Illegal delete character (-56); using DEL instead]\r\n" +
                                   banner("control-\\")},
                    BannerCase{{"--gear=0"},
                               "[Vorn: bad /GEAR value, assuming 1.0]\r\n" + banner("control-\\")},
                    BannerCase{{"--gear=fast"},
                               "[Vorn: bad /GEAR value, assuming 1.0]\r\n" + banner("control-\\")},
                    BannerCase{{"--gear=2x"},
                               "[Vorn: bad /GEAR value, assuming 1.0]\r\n" + banner("control-\\")},
                    BannerCase{{"--gear= 2"},
                               "[Vorn: bad /GEAR value, assuming 1.0]\r\n" + banner("control-\\")},
                    BannerCase{{"--gear", "2.5"}, banner("control-\\")},
                    BannerCase{{"--gear=INF"},
                               "[Vorn: no delays in playback]\r\n" + banner("control-\\")},
                    BannerCase{{"--log=" + std::string(75, 'p')},
                               "[Vorn: log file prefix too long, ignored]\r\n" + banner("control-\\")},
                    BannerCase{{"--log=" + std::string(74, 'p')}, banner("control-\\")},
                    // Several warnings come in the order the options are read.
                    BannerCase{{"--gear=-3", "--command-character=26", "--delete-character=200"},
                               "[Illegal command character (26); using C-\\ instead]\r\n"
                               "[Illegal delete character (-56); using DEL instead]\r\n"
                               "[Vorn: bad /GEAR value, assuming 1.0]\r\n" +
                                   banner("control-\\")}));

// This plain test shares the name Banner with the fixture above without a clash, since the
// parameterized cases run under the suite name Forms/Banner.
TEST(Banner, UwModeHasNoCommandCharacterLine) {
  Session s({.args = {"--uw"}});
  s.start();
  // The UW start sequence follows the single banner line.
  EXPECT_EQ(s.read_until("\x01\x38"), "Begin VORN V5.2 VAX\r\n\x01\x38");
  s.signal(SIGTERM);
  s.wait_exit();
  // The closing line must directly follow the UW end sequence, as the two are matched as one
  // string.
  EXPECT_TRUE(s.expect("\x01\x3f" + kClosing));
}

// The parameter is a whole command line whose last element must be the argument at fault, since
// the test looks for that one in the message.
class RejectedCommandLine : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RejectedCommandLine, OneLineNamingTheArgumentAndStatusTwo) {
  // Standard error goes to a pipe, so the message can be checked apart from the terminal, which
  // must stay empty.
  Session s({.args = GetParam(), .stderr_to_pipe = true});
  TermState before = s.tty_state();
  s.start();
  EXPECT_EQ(s.wait_exit(), 2);
  const std::string& err = s.stderr_text();
  EXPECT_NE(err.find(GetParam().back()), std::string::npos) << err;
  // This must stop the test on empty text: find() would then return npos, size() - 1 would wrap
  // round to the same value, and the one-line check below would pass.
  ASSERT_FALSE(err.empty());
  // The first newline being the last character means there is exactly one line, and that it is
  // ended.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << escape(err);
  EXPECT_EQ(s.output(), "") << "no banner, nothing on the terminal";
  EXPECT_TRUE(same_state(before, s.tty_state()));
}

// In the last row "--s" could begin --session as well as --start-process, so it selects neither.
INSTANTIATE_TEST_SUITE_P(
    BadArguments, RejectedCommandLine,
    testing::Values(std::vector<std::string>{"--no-such-option"},
                    std::vector<std::string>{"--uw=yes"},             // a value where none is taken
                    std::vector<std::string>{"--uw", "--gear"},       // a missing value
                    std::vector<std::string>{"/NOSUCH"},
                    std::vector<std::string>{"--quit-on-idle", "stray"},
                    std::vector<std::string>{"--s=a"}));  // not a unique prefix

TEST(Information, HelpListsOptionsAndKeysAndChangesNothing) {
  Session s({.args = {"--help"}});
  TermState before = s.tty_state();
  s.start();
  EXPECT_EQ(s.wait_exit(), 0);
  const std::string& out = s.output();
  // The needles cover long options, command keys and a subcommand, so dropping one of these
  // sections from the help text is noticed.
  for (const char* needle : {"--command-character", "--start-process", "--quit-on-idle",
                             "--log", "C-z", "C-n", "vorn broadcast [--device=DEV] TEXT"})
    EXPECT_NE(out.find(needle), std::string::npos) << needle << " missing from " << out;
  EXPECT_EQ(out.find("Begin VORN"), std::string::npos);
  EXPECT_TRUE(same_state(before, s.tty_state()));
}

TEST(Information, VersionPrintsTheVersion) {
  Session s({.args = {"--version"}});
  s.start();
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_NE(s.output().find("5.2"), std::string::npos) << escape(s.output());
  EXPECT_EQ(s.output().find("Begin VORN"), std::string::npos);
}

// A terminal state a user might have: cooked, with a few unusual settings, so
// that giving it back exactly is more than setting defaults.
TermState unusual_state(Session& s) {
  // Only builds the state from the session's present one; the caller applies it with
  // set_tty_state() before start(), so that the program finds it in place.
  TermState state = s.tty_state();
  state.modes.c_iflag |= IXON | IXANY | IMAXBEL;
  state.modes.c_lflag &= ~ECHOCTL;
  state.modes.c_cc[VERASE] = 8;
  // VMIN has no effect while the terminal is in canonical mode, so a lost value would show only in
  // an exact comparison of states.
  state.modes.c_cc[VMIN] = 3;
  cfsetospeed(&state.modes, B9600);
  cfsetispeed(&state.modes, B9600);
  state.size.ws_row = 37;
  state.size.ws_col = 101;
  return state;
}

TEST(Terminal, RawWithoutEchoWhileRunning) {
  Session s;
  s.set_tty_state(unusual_state(s));
  s.start();
  ASSERT_TRUE(until_reading_keys(s));
  termios t = s.tty_state().modes;
  // With ISIG off, keys such as control-C reach the program as bytes and raise no signal.
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u) << std::hex << t.c_lflag;
  // unusual_state() turned IXON on, so finding it clear here proves that the program cleared it.
  EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF), 0u) << std::hex << t.c_iflag;
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  // Taking the terminal must leave its size alone: 37 by 101 is what unusual_state() set.
  EXPECT_EQ(s.tty_state().size.ws_row, 37);
  EXPECT_EQ(s.tty_state().size.ws_col, 101);
}

TEST(Terminal, FlowControlLeavesXonXoffToTheTerminal) {
  Session s({.args = {"--flow-control"}});
  s.start();
  ASSERT_TRUE(until_reading_keys(s));
  termios t = s.tty_state().modes;
  // IXON lets the terminal driver act on a typed control-S and control-Q; IXOFF, which would make
  // the driver send them itself, must stay off.
  EXPECT_NE(t.c_iflag & IXON, 0u);
  EXPECT_EQ(t.c_iflag & IXOFF, 0u);
  EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u);
}

class EndingSignal : public testing::TestWithParam<int> {};

TEST_P(EndingSignal, GivesTheTerminalBackExactly) {
  Session s({.args = kPrompt});
  s.set_tty_state(unusual_state(s));
  // Read back after setting, so the later comparison is with what the terminal really holds.
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(until_reading_keys(s));
  s.signal(GetParam());
  // Any status but -1 passes here; signals_test.cc checks the exact 128 + signal for the same
  // three signals.
  EXPECT_NE(s.wait_exit(), -1);
  EXPECT_TRUE(same_state(before, s.tty_state()));
  EXPECT_TRUE(s.expect(kClosing));
  EXPECT_TRUE(s.expect_no_processes_left());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGTERM, SIGHUP, SIGINT));

TEST(Terminal, SignalWithShellsRunningLeavesNothingBehind) {
  Session s({.args = with_prompt({"--start-process=a,b"})});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.signal(SIGTERM);
  EXPECT_NE(s.wait_exit(), -1);
  EXPECT_TRUE(same_state(before, s.tty_state()));
  EXPECT_TRUE(s.expect(kClosing));
  EXPECT_TRUE(s.expect_no_processes_left());
}

// Only the program's end and its processes are checked, not the state or output of a terminal that
// has been hung up.
TEST(Terminal, AHangUpEndsTheProgramAndEveryShell) {
  Session s({.args = with_prompt({"--start-process=a,b"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.hang_up();
  EXPECT_NE(s.wait_exit(), -1);
  EXPECT_TRUE(s.expect_no_processes_left());
}

class CrashSignal : public testing::TestWithParam<int> {};

TEST_P(CrashSignal, RestoresTheTerminalThenDiesByTheSignal) {
  Session s;
  s.set_tty_state(unusual_state(s));
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(until_reading_keys(s));
  s.signal(GetParam());
  // The status must name the signal: on Linux SIGSEGV is 11, which gives 139, and SIGABRT is 6,
  // which gives 134.
  EXPECT_EQ(s.wait_exit(), 128 + GetParam());
  EXPECT_TRUE(same_state(before, s.tty_state()));
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignal, testing::Values(SIGSEGV, SIGABRT));

class StandardInput : public testing::TestWithParam<Input> {};

TEST_P(StandardInput, NotATerminalStillWorksThroughTheControllingTerminal) {
  Session s({.args = with_prompt({"--start-process=a"}), .input = GetParam()});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("echo in $VORN_ID\r");
  // The echoed command holds "$VORN_ID" unexpanded, so "in A" can come only from the shell having
  // run it.
  EXPECT_TRUE(s.expect("in A\r\n<A> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(same_state(before, s.tty_state()));
  EXPECT_TRUE(s.expect(kClosing));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StandardInput, testing::Values(Input::pipe, Input::dev_null));

TEST(NoTerminal, OneLineOnStandardErrorAndStatusOne) {
  Session s({.no_terminal = true});
  s.start();
  EXPECT_EQ(s.wait_exit(), 1);
  const std::string& err = s.stderr_text();
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << escape(err);
  EXPECT_EQ(s.stdout_text().find("End VORN"), std::string::npos) << s.stdout_text();
}

struct TerminalTypeCase {
  std::string vorn_term;
  std::string list;  // the answer to a bare '?' with no process
};

void PrintTo(const TerminalTypeCase& c, std::ostream* os) { *os << c.vorn_term; }

class TerminalType : public testing::TestWithParam<TerminalTypeCase> {};

// until_reading_keys() cannot be used here, since it expects one fixed line ending and each
// terminal type frames the message in its own way.
TEST_P(TerminalType, FramesMessagesWithItsControlStrings) {
  Session s({.env = {{"VORN_TERM", GetParam().vorn_term}}});
  s.start();
  ASSERT_TRUE(s.expect_taken());
  s.type("?");
  EXPECT_TRUE(s.expect(GetParam().list));
}

// The VT52 and ADM3A strings address the cursor with an offset of 32: '7' is 55, so row 23 counted
// from 0, the bottom of 24 lines, and the space is column 0. The newline there scrolls. The
// lower-case "vt100" gets no control strings, so the name's case matters.
INSTANTIATE_TEST_SUITE_P(
    Types, TerminalType,
    testing::Values(TerminalTypeCase{"VT100", "information\r\n" + msg("[No processes] ")},
                    TerminalTypeCase{"VT52", "information\r\n\x1bY7 \n[No processes] \x1bK\r\n"},
                    TerminalTypeCase{"ADM3A", "information\r\n\x1b=7 \n[No processes]    \r\n"},
                    TerminalTypeCase{"vt100", "information\r\n\r\n[No processes] \r\n"}));


// Whether a user with no rights of its own can run the program at `path`:
// it and every directory on its way are open to others.
bool others_can_run(const std::filesystem::path& path) {
  // For /a/b/prog this checks /a/b/prog, /a/b and /a, but not the root itself. On a directory the
  // execute bit is the right to pass through it, and a path that stat() cannot read counts as
  // closed.
  for (std::filesystem::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat sb;
    if (stat(p.c_str(), &sb) != 0 || (sb.st_mode & S_IXOTH) == 0) return false;
  }
  return true;
}

// Another user made the directory under /tmp where a run without
// XDG_RUNTIME_DIR keeps its files, and left it open to everyone. The run
// says so in words and keeps its processes' history in a private directory
// of its own, gone when it ends.
TEST(RuntimeDirectory, SquattedUnderTmpIsNamedInWordsAndTheRunKeepsItsHistoryElsewhere) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to run as a user whose directory is squatted";
  if (!others_can_run(VORN_BINARY))
    GTEST_SKIP() << "another user cannot reach " << VORN_BINARY << " (a private checkout)";
  // Gives a user id from 40000 to 59999; process 25123, for example, gets 45123. Test processes
  // running side by side thus rarely share a directory name.
  const uid_t uid = 40000 + static_cast<uid_t>(getpid() % 20000);
  const std::string squatted = "/tmp/vorn-" + std::to_string(uid);
  // A directory left by an earlier run with the same number would make the mkdir() below fail.
  std::filesystem::remove_all(squatted);
  // The destructor removes the directory on every return, a failed ASSERT included. It is declared
  // before the sessions, so it runs after they are destroyed.
  struct Cleanup {
    std::string path;
    ~Cleanup() { std::filesystem::remove_all(path); }
  } cleanup{squatted};
  ASSERT_EQ(mkdir(squatted.c_str(), 0), 0);
  // The umask does not apply to chmod(), so the mode is exactly the 0777 that the expected message
  // quotes.
  ASSERT_EQ(chmod(squatted.c_str(), 0777), 0);
  ASSERT_EQ(chown(squatted.c_str(), 65534, 65534), 0);
  // Counts the private directories of this user id. The dash after the number keeps the squatted
  // directory itself out of the count.
  auto own_directories = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
      if (entry.path().filename().string().rfind("vorn-" + std::to_string(uid) + "-", 0) == 0) ++count;
    return count;
  };
  std::string id = std::to_string(uid);
  // setpriv takes the arguments up to the program's path, drops to the new user and group, and
  // then runs the program with the rest.
  Session s({.args = {"--reuid=" + id, "--regid=" + id, "--clear-groups", VORN_BINARY,
                      "--start-process=a"},
             // The home of the test is not that user's to read: no options file.
             .env = {{"XDG_RUNTIME_DIR", std::nullopt}, {"VORN_OPTIONS_FILE", ""}},
             .program = "/usr/bin/setpriv"});
  s.start();
  EXPECT_TRUE(s.expect("vorn: " + squatted + " is not private (user 65534's, mode 0777): sessions"
                       " and broadcasts are off; remove it or set XDG_RUNTIME_DIR\r\n"));
  ASSERT_TRUE(s.expect("now in process Ab, sh]"));
  EXPECT_EQ(own_directories(), 1);
  // The shell turns $((3*3)) into 9, so the typed command, also in the history, never has a line
  // beginning with "mark-9". The count of 1 is therefore the output line alone.
  s.type("echo mark-$((3*3)); " + std::string(VORN_BINARY) + " history a | grep -c ^mark-9\r");
  EXPECT_TRUE(s.expect("mark-9\r\n1\r\n"));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.output().find("%SS$_"), std::string::npos) << escape(s.output());
  EXPECT_EQ(own_directories(), 0) << "the run's own directory is left behind";

  // A session needs a place where other terminals find it: it is refused.
  Session session({.args = {"--reuid=" + id, "--regid=" + id, "--clear-groups", VORN_BINARY,
                            "--session=work"},
                   .env = {{"XDG_RUNTIME_DIR", std::nullopt}, {"VORN_OPTIONS_FILE", ""}},
                   .program = "/usr/bin/setpriv"});
  session.start();
  EXPECT_EQ(session.wait_exit(), 1);
  // Equality shows that no banner was written: the refusal comes before the program opens its run.
  EXPECT_EQ(session.output(),
            "vorn: " + squatted + " is not private (user 65534's, mode 0777): sessions and"
            " broadcasts are off; remove it or set XDG_RUNTIME_DIR\r\n"
            "vorn: no private directory for session work\r\n");
  // Neither run may have put anything into the directory that belongs to someone else.
  EXPECT_TRUE(std::filesystem::is_empty(squatted));
}

}  // namespace
}  // namespace e2e
