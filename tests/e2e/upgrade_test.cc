// `vorn upgrade`: a session with a shell flooding numbered lines into its
// log, a full-screen program and an idle shell becomes another build of the
// program, attached and detached, and loses nothing: the same processes,
// every line in the log and the history once, the idle shell's history and
// saved output, the keys typed meanwhile, the full-screen program's screen.
// A new program that refuses the state leaves the session where it was.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

const std::string kFullScreen = FULL_SCREEN_PROGRAM;

// A's flood: numbered lines until the file "stop" is there, then its count;
// in bursts of 500, so that it leaves the machine's other tests some room.
const std::string kFlood =
    "i=0; while [ ! -e stop ]; do i=$((i+1)); echo $i; [ $((i % 500)) = 0 ] && sleep 0.01; done;"
    " echo done-$i";

Options session_options() {
  return {.args = with_prompt({"--session=work", "--log=log-", "--start-process=a,c,b",
                               "--output-flags=o,b,b", "--stuff-string=" + kFlood,
                               "--stuff-string=echo idle-c", "--stuff-string=" + kFullScreen})};
}

// `vorn ARGS` (or another build) without a terminal, beside the session.
Options outside(const Session& first, std::vector<std::string> args,
                const std::string& program = VORN_BINARY) {
  return {.args = std::move(args), .env = {{"XDG_RUNTIME_DIR", first.run_dir()}},
          .no_terminal = true, .program = program};
}

pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return -1;
  std::istringstream rest(line.substr(line.rfind(')') + 1));
  char state;
  pid_t ppid = -1;
  rest >> state >> ppid;
  return ppid;
}

std::set<pid_t> children_of(pid_t parent) {
  std::set<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = static_cast<pid_t>(std::stol(name));
    if (parent_of(pid) == parent) found.insert(pid);
  }
  return found;
}

std::string exe_of(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

// The session's program: the child of its first attach command.
pid_t session_program(const Session& first) {
  std::set<pid_t> kids = children_of(first.pid());
  return kids.size() == 1 ? *kids.begin() : -1;
}

// Whether the lines of `text` from its first "1" line (with `whole` false,
// from its second line: a history's tail may begin inside a line) are
// consecutive numbers ending in "done-N"; N in *count.
testing::AssertionResult numbered(const std::string& text, bool whole, long* count) {
  std::istringstream lines(text);
  std::string line;
  long next = -1;
  bool first = true;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool skip = first && !whole;
    first = false;
    if (skip) continue;
    if (next < 0) {
      // The first number may follow the prompt, drawn after the typed line's echo.
      bool one = line == "1" || (line.size() > 2 && line.compare(line.size() - 3, 3, "> 1") == 0);
      if (whole ? one : line.find_first_not_of("0123456789") == std::string::npos)
        next = whole ? 2 : std::stol(line) + 1;
      continue;
    }
    if (line == "done-" + std::to_string(next - 1)) {
      *count = next - 1;
      return testing::AssertionSuccess();
    }
    if (line != std::to_string(next))
      return testing::AssertionFailure() << "line " << escape(line) << " where " << next << " was due";
    ++next;
  }
  return testing::AssertionFailure() << "no done line (next " << next << ")";
}

// Commands run beside the session, kept until the test ends: a session's
// program whose first command has gone is the test's own child, and the end
// of any command's run would take it along.
class Beside {
 public:
  explicit Beside(const Session& first) : first_(first) {}
  Session& run(std::vector<std::string> args, const std::string& program = VORN_BINARY) {
    Session& s = runs_.emplace_back(outside(first_, std::move(args), program));
    s.start();
    s.wait_exit();
    return s;
  }
  std::string history(const char* letter, const std::string& program = VORN_BINARY) {
    Session& h = run({"history", "--session=work", letter}, program);
    EXPECT_EQ(h.wait_exit(), 0) << h.stderr_text();
    return h.stdout_text();
  }

 private:
  const Session& first_;
  std::list<Session> runs_;
};

// A second copy of the program at another path.
std::string copy_of_program(const Session& first) {
  std::string copy = first.home() + "/vorn-copy";
  std::filesystem::copy_file(VORN_BINARY, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  return copy;
}

struct Build {
  const char* name;
  bool copy;              // a copy of this build at another path; else the next build
  const char* versions;   // what the command says
};
void PrintTo(const Build& b, std::ostream* os) { *os << b.name; }

class Upgrade : public testing::TestWithParam<std::tuple<Build, bool>> {};

TEST_P(Upgrade, KeepsEveryProcessAndLosesNothingAttachedOrDetached) {
  const auto& [build, detached] = GetParam();
  Session first(session_options());
  Beside beside(first);
  first.start();
  ASSERT_TRUE(first.expect("drawn 0 at 24x80"));
  first.type(kCmd + "c");
  ASSERT_TRUE(first.expect("idle-c\r\n<C> "));
  // C's next line waits in its save area while the full-screen program is current.
  first.type("sleep 0.3; echo saved-$((40+2))\r");
  first.type(kCmd + "b");
  ASSERT_TRUE(first.expect(" at 24x80\r\n"));
  pid_t program = session_program(first);
  ASSERT_GT(program, 0);
  std::set<pid_t> shells = children_of(program);
  ASSERT_EQ(shells.size(), 3u);
  ASSERT_TRUE(first.wait_until([&] { return beside.history("c").find("saved-42\r\n<C> ") != std::string::npos; }));
  ASSERT_TRUE(first.wait_until([&] { return first.read_file("log-A.LOG").find("\n1000\r") != std::string::npos; }));
  std::string idle_history = beside.history("c");
  if (detached) {
    first.type(kCmd + ctl('d'));
    ASSERT_EQ(first.wait_exit(), 0);
  }

  std::string next = build.copy ? copy_of_program(first) : VORN_NEXT_BINARY;
  Session upgrade(outside(first, {"upgrade", "work"}, next));
  upgrade.start();
  if (!detached) first.type("q");  // read by whichever program has the terminal: it ends B's program
  EXPECT_EQ(upgrade.wait_exit(), 0) << upgrade.stderr_text();
  EXPECT_EQ(upgrade.stdout_text(), std::string("work: ") + build.versions + ", 3 processes kept\n");
  EXPECT_EQ(exe_of(program), next);
  EXPECT_EQ(children_of(program), shells);
  EXPECT_EQ(beside.history("c", next), idle_history);

  Session back(Options{.args = {"attach", "work"}, .env = {{"XDG_RUNTIME_DIR", first.run_dir()}},
                       .program = next});
  Session& on = detached ? back : first;
  if (detached) {
    back.start();
    ASSERT_TRUE(back.expect(" at 24x80\r\n"));  // the attach redraws the full screen
    back.type("q");
  }
  // The screen was left alone: no clearing, no drawing, only the program's end.
  std::string shown = on.read_until("<B> ");
  EXPECT_EQ(shown.find("drawn"), std::string::npos) << escape(shown);
  EXPECT_EQ(shown.find(kClr), std::string::npos) << escape(shown);
  // C's saved line comes with the switch, once.
  on.type(kCmd + "c");
  shown = on.read_until("<C> ");
  EXPECT_NE(shown.find("saved-42"), std::string::npos) << escape(shown);
  on.type("echo after-$((6*7))\r");
  ASSERT_TRUE(on.expect("after-42\r\n<C> "));

  first.write_file("stop", "");
  ASSERT_TRUE(on.wait_until([&] { return first.read_file("log-A.LOG").find("\ndone-") != std::string::npos; },
                            std::chrono::milliseconds(20000)));
  long lines = 0;
  EXPECT_TRUE(numbered(first.read_file("log-A.LOG"), true, &lines));
  std::string history = beside.history("a", next);
  long kept = 0;
  EXPECT_TRUE(numbered(history, history.size() < (size_t{2} << 20), &kept));
  EXPECT_EQ(kept, lines);

  // The session still detaches, attaches and ends.
  on.type(kCmd + ctl('d'));
  EXPECT_EQ(on.wait_exit(), 0);
  Session last(Options{.args = {"attach", "work"}, .env = {{"XDG_RUNTIME_DIR", first.run_dir()}},
                       .program = next});
  last.start();
  ASSERT_TRUE(last.expect("[Switch to process Cb, sh]"));
  last.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(last.wait_exit(), 0);
  EXPECT_TRUE(last.expect_no_processes_left());
}

INSTANTIATE_TEST_SUITE_P(
    Builds, Upgrade,
    testing::Combine(testing::Values(Build{"copy", true, "5.2 -> 5.2"},
                                     Build{"next_version", false, "5.2 -> 5.3"}),
                     testing::Bool()),
    [](const testing::TestParamInfo<std::tuple<Build, bool>>& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_detached" : "_attached");
    });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A session of A, idle with a known history, detached or not.
struct Refused : testing::TestWithParam<bool> {};

TEST_P(Refused, ANewProgramThatRefusesTheStateLeavesTheSessionInTheOldOneUnchanged) {
  bool detached = GetParam();
  Session first({.args = with_prompt({"--session=work", "--start-process=a"})});
  Beside beside(first);
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type("echo known-$((6*7))\r");
  ASSERT_TRUE(first.expect("known-42\r\n<A> "));
  pid_t program = session_program(first);
  std::set<pid_t> shells = children_of(program);
  std::string history = beside.history("a");
  if (detached) {
    first.type(kCmd + ctl('d'));
    ASSERT_EQ(first.wait_exit(), 0);
  }
  Session& upgrade = beside.run({"upgrade", "work"}, VORN_OTHER_FORMAT_BINARY);
  EXPECT_EQ(upgrade.wait_exit(), 1);
  EXPECT_EQ(upgrade.stdout_text(), "");
  EXPECT_EQ(upgrade.stderr_text(),
            "vorn: session work stays on VORN 5.2: the new program refused its state: the state "
            "has format 1; this program reads format 99\n");
  EXPECT_EQ(exe_of(program), VORN_BINARY);
  EXPECT_EQ(children_of(program), shells);
  EXPECT_EQ(beside.history("a"), history);
  Session back(Options{.args = {"attach", "work"}, .env = {{"XDG_RUNTIME_DIR", first.run_dir()}}});
  Session& on = detached ? back : first;
  if (detached) {
    back.start();
    ASSERT_TRUE(back.expect("[Switch to process Ab, sh]"));
  } else {
    EXPECT_EQ(first.unread(), "");  // nothing said on the screen
  }
  on.type("echo still-$((6*7))\r");
  ASSERT_TRUE(on.expect("still-42\r\n<A> "));
  on.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(on.wait_exit(), 0);
  EXPECT_TRUE(on.expect_no_processes_left());
}

INSTANTIATE_TEST_SUITE_P(Sessions, Refused, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "detached" : "attached";
                         });

// The old program goes on from the descriptor of its own file it kept from
// its start, even when that file is gone (a package replaced it).
TEST(RefusedState, AfterTheOldProgramsFileWasRemovedTheSessionStillGoesBackToIt) {
  Session first({.args = with_prompt({"--session=work", "--start-process=a"})});
  std::string copy = copy_of_program(first);
  first.options().program = copy;
  Beside beside(first);
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  pid_t program = session_program(first);
  std::filesystem::remove(copy);
  Session& upgrade = beside.run({"upgrade", "work"}, VORN_OTHER_FORMAT_BINARY);
  EXPECT_EQ(upgrade.wait_exit(), 1);
  EXPECT_NE(upgrade.stderr_text().find("the new program refused its state"), std::string::npos)
      << upgrade.stderr_text();
  EXPECT_EQ(exe_of(program), copy + " (deleted)");
  first.type("echo still-$((6*7))\r");
  ASSERT_TRUE(first.expect("still-42\r\n<A> "));
  first.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(first.wait_exit(), 0);
}

// Typed in one of the session's own shells, the command is answered by the
// new program, whose process it is then.
TEST(UpgradeFromInside, OneOfTheSessionsShellsUpgradesItAndHearsHowItWent) {
  Session first({.args = with_prompt({"--session=work", "--start-process=a"})});
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type("vorn upgrade work; echo status=$?\r");
  EXPECT_TRUE(first.expect("work: 5.2 -> 5.2, 1 process kept\r\nstatus=0\r\n<A> "));
  first.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(first.wait_exit(), 0);
}

// The job table is watched by the new program too: a request a process
// makes after the upgrade moves the terminal, and one just made before it
// (whose late look is still to come) does not stop the upgrade.
TEST(UpgradeFromInside, ARequestAfterTheUpgradeIsActedOn) {
  Session first({.args = with_prompt({"--session=work", "--start-process=b,a"})});
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type("vorn define X 1; vorn upgrade work; echo status=$?\r");
  EXPECT_TRUE(first.expect("work: 5.2 -> 5.2, 2 processes kept\r\nstatus=0\r\n<A> "));
  first.type("vorn switch b 'echo there'\r");
  EXPECT_TRUE(first.expect("[Switch to process Bb, sh]"));
  EXPECT_TRUE(first.expect("echo there"));
  first.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(first.wait_exit(), 0);
}

// A program that is not a VORN (the dynamic loader, when the command is run
// through it) is asked what it is before anything is handed over: the
// session goes on in its own program and the command says why.
TEST(NotAVorn, IsNotRunAndTheSessionGoesOn) {
  const char* loader = "/lib64/ld-linux-x86-64.so.2";
  if (access(loader, X_OK) != 0) GTEST_SKIP() << "no " << loader;
  Session first({.args = with_prompt({"--session=work", "--start-process=a"})});
  Beside beside(first);
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  pid_t program = session_program(first);
  std::set<pid_t> shells = children_of(program);
  Session& upgrade = beside.run({VORN_BINARY, "upgrade", "work"}, loader);
  EXPECT_EQ(upgrade.wait_exit(), 1);
  EXPECT_EQ(upgrade.stderr_text().rfind(
                "vorn: session work cannot run the new program: it is not a VORN (it says: ld.so", 0),
            0u)
      << upgrade.stderr_text();
  EXPECT_EQ(exe_of(program), VORN_BINARY);
  EXPECT_EQ(children_of(program), shells);
  first.type("echo still-$((6*7))\r");
  ASSERT_TRUE(first.expect("still-42\r\n<A> "));
  first.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(first.wait_exit(), 0);
}

// Each command meeting a session of another protocol says which version it
// runs and what to do, in one line, status 1; the list names its version.
TEST(OtherVersion, AttachHistoryAndEndSayWhichVersionItRunsAndSessionsListsIt) {
  Session first({.args = with_prompt({"--session=work", "--start-process=a"})});
  Beside beside(first);
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type(kCmd + ctl('d'));
  ASSERT_EQ(first.wait_exit(), 0);
  Session& listed = beside.run({"sessions"});
  EXPECT_NE(listed.stdout_text().find("  VORN 5.2  [Processes: Ab*]\n"), std::string::npos)
      << listed.stdout_text();
  ASSERT_EQ(beside.run({"upgrade"}, VORN_NEXT_BINARY).stdout_text(),
            "work: 5.2 -> 5.3, 1 process kept\n");
  const std::string said = "work runs VORN 5.3; this is 5.2: run vorn upgrade work\n";
  for (std::vector<std::string> args :
       {std::vector<std::string>{"history", "--session=work", "a"}, {"end", "work"}}) {
    Session& s = beside.run(args);
    EXPECT_EQ(s.wait_exit(), 1) << args[0];
    EXPECT_EQ(s.stderr_text(), said) << args[0];
  }
  Session attach(Options{.args = {"attach", "work"}, .env = {{"XDG_RUNTIME_DIR", first.run_dir()}}});
  attach.start();
  EXPECT_EQ(attach.wait_exit(), 1);
  EXPECT_TRUE(attach.expect(said.substr(0, said.size() - 1)));
  Session& list = beside.run({"sessions"});
  EXPECT_EQ(list.stdout_text(), "work             speaks another protocol  VORN 5.3: run vorn upgrade work\n");
  EXPECT_NE(beside.run({"sessions"}, VORN_NEXT_BINARY).stdout_text().find("  VORN 5.3  [Processes: Ab*]\n"),
            std::string::npos);
  // And back: this build moves it again, and ends it.
  EXPECT_EQ(beside.run({"upgrade", "work"}).stdout_text(), "work: 5.3 -> 5.2, 1 process kept\n");
  EXPECT_EQ(beside.run({"end", "work"}).wait_exit(), 0);
}

}  // namespace
}  // namespace e2e
