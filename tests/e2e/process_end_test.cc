// How processes start and end at the edges: output still unread when a
// process ends goes into its log, a login that cannot start ends its slot,
// text typed before a login runs reaches it, a kill after the shell has been
// reaped, descriptors the program inherited, and job tables left behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// How many times `needle` occurs in `text`.
size_t occurrences(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A stand-in for the system's login: a shell with a prompt of its own.
const std::string kLoginScript = "#!/bin/sh\nPS1='T> '\nexport PS1\nexec /bin/sh -i\n";

struct LeftOverCase {
  std::string label;
  std::vector<std::string> args;
  std::string list_after;  // the process list once A has ended
};

void PrintTo(const LeftOverCase& c, std::ostream* os) { *os << c.label; }

class LeftOver : public testing::TestWithParam<LeftOverCase> {};

// A in the background writes far more than its save area holds and exits:
// the slot ends with the rest unread, and the log still gets all of it.
TEST_P(LeftOver, OutputUnreadWhenTheProcessEndsIsInItsLog) {
  Session s({.args = with_prompt(GetParam().args)});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  EXPECT_TRUE(s.retype_until(kCmd + "?", msg(GetParam().list_after)));
  std::string log = s.read_file("VORNA.LOG");
  EXPECT_EQ(occurrences(log, seq_output(1, 2000)), 1u) << "log of " << log.size() << " bytes";
  // What the screen shows is unchanged: the ended process's output is not shown.
  EXPECT_EQ(s.output().find("\r\n1999\r\n"), std::string::npos);
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LeftOver,
    testing::Values(LeftOverCase{"buffer",
                                 {"--start-process=a,b", "--log", "--stuff-string=seq 1 2000; exit"},
                                 "[Processes: Bb*] "},
                    LeftOverCase{"stop",
                                 {"--start-process=a,b", "--log", "--output-flags=w",
                                  "--stuff-string=seq 1 2000; exit"},
                                 "[Processes: Bb*] "}),
    [](const auto& info) { return info.param.label; });

TEST(LeftOver, ALoginThatEndsWithOutputUnreadLeavesItInItsLog) {
  Session s({.args = with_prompt({"--start-process=b", "--log"})});
  // The login waits for word from the test, then writes and ends at once.
  s.write_file("login",
               "#!/bin/sh\nwhile [ ! -e " + s.path("go") + " ]; do sleep 0.05; done\nseq 1 2000\n",
               0755);
  s.options().env = {{"VORN_LOGIN", s.path("login")}};
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type(kCmd + ctl('t') + "a");
  ASSERT_TRUE(s.expect(started('A', 'b', true)));
  s.type(kCmd + ctl('w'));
  ASSERT_TRUE(s.expect(msg("[Stop output from process A]")));
  s.type(kCmd + "b");
  ASSERT_TRUE(s.expect(switched('B')));
  s.type(": > go\r");
  EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Bb*] ")));
  EXPECT_EQ(occurrences(s.read_file("VORNA.LOG"), seq_output(1, 2000)), 1u);
}

TEST(LeftOver, OutputHeldAtQuitIsInTheLog) {
  Session s({.args = with_prompt({"--start-process=a,b", "--log", "--output-flags=w",
                                  "--stuff-string=seq 1 2000; : > done"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  ASSERT_TRUE(s.expect_file("done"));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(occurrences(s.read_file("VORNA.LOG"), seq_output(1, 2000)), 1u);
}

struct FailingLoginCase {
  std::string label;
  std::string login;  // in the working directory; made by prepare
  std::string reason;
};

void PrintTo(const FailingLoginCase& c, std::ostream* os) { *os << c.label; }

class FailingLogin : public testing::TestWithParam<FailingLoginCase> {};

// Each start says why on its own line after the start message, and the slot
// ends as that of a login that exits at once: starting it again works the same.
TEST_P(FailingLogin, EndsItsSlotAndSaysWhyAfterTheStart) {
  Session s({.args = {"--process-default=top", "--start-process=a"}});
  s.write_file("not-executable", "#!/bin/sh\n", 0644);
  std::filesystem::create_directory(s.path("a-directory"));
  const std::string login = s.path(GetParam().login);
  s.options().env = {{"VORN_LOGIN", login}};
  s.start();
  const std::string why = "vorn: cannot start the login " + login + ": " + GetParam().reason + "\r\n";
  EXPECT_EQ(s.read_until(why), kBanner + started('A', 'b', true) + why);
  EXPECT_TRUE(s.retype_until("?", msg("[No processes] ")));
  for (int again = 0; again < 8; ++again) {
    s.type(ctl('t') + "a");
    EXPECT_EQ(s.read_until(why), started('A', 'b', true) + why);
    EXPECT_TRUE(s.retype_until("?", msg("[No processes] ")));
  }
  s.type(ctl('z'));
  EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Logins, FailingLogin,
    testing::Values(FailingLoginCase{"missing", "no-such-login", "No such file or directory"},
                    FailingLoginCase{"not_executable", "not-executable", "Permission denied"},
                    FailingLoginCase{"directory", "a-directory", "Permission denied"}),
    [](const auto& info) { return info.param.label; });

TEST(TopLevelTypeAhead, TextTypedBeforeTheLoginRunsReachesItWhole) {
  Session s({.args = {"--process-default=top", "--start-process=a", "--stuff-string=echo h''i"}});
  s.write_file("login", kLoginScript, 0755);
  s.options().env = {{"VORN_LOGIN", s.path("login")}};
  s.start();
  // The echo of what was typed ahead may come before the login's first
  // prompt or after it, as on any terminal; what it runs is whole.
  EXPECT_TRUE(s.expect("hi\r\nT> "));
  s.type("echo again\r");
  EXPECT_TRUE(s.expect("\r\nagain\r\nT> "));
  EXPECT_EQ(s.output().find("not found"), std::string::npos) << escape(s.output());
}

TEST(TopLevelTypeAhead, TheSystemsOwnLoginGetsItToo) {
  Session s({.args = {"--process-default=top", "--start-process=a",
                      "--stuff-string=echo h''i; echo $VORN_ID."}});
  s.start();
  EXPECT_TRUE(s.expect("hi\r\n.\r\n"));
  EXPECT_EQ(s.output().find("not found"), std::string::npos) << escape(s.output());
}

struct InheritedCase {
  std::string label;
  std::vector<std::string> args;
  bool login;
  std::string prompt;
};

void PrintTo(const InheritedCase& c, std::ostream* os) { *os << c.label; }

class Inherited : public testing::TestWithParam<InheritedCase> {};

TEST_P(Inherited, DescriptorsTheProgramInheritedReachNoProcess) {
  constexpr int kLeaked = 57;
  int fd = open("/dev/null", O_RDONLY);  // without close-on-exec, as a careless parent leaves it
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, kLeaked), kLeaked);
  close(fd);
  Session s({.args = with_prompt(GetParam().args)});
  if (GetParam().login) {
    s.write_file("login", kLoginScript, 0755);
    s.options().env = {{"VORN_LOGIN", s.path("login")}};
  }
  s.start();
  ASSERT_TRUE(s.expect(GetParam().prompt));
  close(kLeaked);
  s.type("[ -e /proc/$$/fd/57 ] && echo leak''ed || echo cl''ean\r");
  EXPECT_TRUE(s.expect("\r\nclean\r\n" + GetParam().prompt));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Inherited,
    testing::Values(InheritedCase{"subprocess", {"--start-process=a"}, false, "<A> "},
                    InheritedCase{"login", {"--process-default=top", "--start-process=a"}, true,
                                  "T> "}),
    [](const auto& info) { return info.param.label; });

// The start time (field 22 of /proc/<pid>/stat) of process `pid`.
std::string start_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int f = 3; f <= 22; ++f) rest >> field;
  return field;
}

std::string pid_namespace() {
  struct stat sb {};
  stat("/proc/self/ns/pid", &sb);
  return std::to_string(sb.st_ino);
}

TEST(JobTables, ThoseOfEndedProgramsAreRemovedAtStartUp) {
  Session s({.args = with_prompt({"--start-process=a"})});
  std::string base = s.home() + "/../run/vorn";
  std::filesystem::create_directories(base);
  chmod(base.c_str(), 0700);
  const std::string ns = pid_namespace();
  const std::string self = std::to_string(getpid());
  // One whose program has ended (this number started at another time), one
  // whose program runs (this test), one not named by this program, one of
  // another namespace, and a link named like an ended one.
  const std::string ended = base + "/job-" + ns + "-" + self + "-1-abcdef";
  const std::string running = base + "/job-" + ns + "-" + self + "-" + start_time(getpid()) + "-ghijkl";
  const std::string old_style = base + "/job-mnopqr";
  const std::string elsewhere = base + "/job-1-" + self + "-1-stuvwx";
  const std::string target = s.home() + "/kept";
  const std::string link = base + "/job-" + ns + "-" + self + "-2-yzabcd";
  for (const std::string& d : {ended, running, old_style, elsewhere, target}) {
    std::filesystem::create_directory(d);
    std::ofstream(d + "/VORN$SWITCH") << "b";
  }
  std::filesystem::create_directory_symlink(target, link);
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  EXPECT_FALSE(std::filesystem::exists(ended));
  for (const std::string& d : {running, old_style, elsewhere, target})
    EXPECT_TRUE(std::filesystem::exists(d + "/VORN$SWITCH")) << d;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
}  // namespace e2e
