// Sessions with real shells: detaching by key and by hang-up, output made
// while no one is attached arriving whole at the next attach in each mode,
// attaching from another terminal of another size, a second attach, the
// session list, a session that ends while detached, and clients refused.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/socket_peer.h"

namespace e2e {
namespace {

// The line a detached terminal is left with.
std::string detached_line(const std::string& name) {
  return "[Detached from session " + name + "; to come back: vorn attach " + name + "]\r\n";
}

// What an attach shows first: a clear screen and the switch to the process
// that was current.
std::string attached(char letter, char mode = 'b') { return switched(letter, mode, true); }

// A command line for a shell in the session (without its Return): waits for
// the file "go" in its working directory, then runs `then`. Whatever `then`
// prints is made when the test wants it made, not when it is typed.
std::string after_go(const std::string& then) {
  return "while [ ! -e go ]; do sleep 0.1; done; " + then;
}

// `vorn ARGS` on a terminal of its own, in the runtime directory of `first`.
Options beside(const Session& first, std::vector<std::string> args, unsigned short rows = 24,
               unsigned short cols = 80) {
  return {.args = std::move(args), .env = {{"XDG_RUNTIME_DIR", first.run_dir()}}, .rows = rows,
          .cols = cols};
}

std::string socket_of(const Session& first, const std::string& name) {
  return first.run_dir() + "/vorn/sessions/" + name;
}

// Starts the session `name` with process A, detaches it by key and checks
// that the terminal came back exactly and the command ended with status 0.
void start_and_detach(Session& first, const std::string& name) {
  TermState before = first.tty_state();
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_TRUE(first.expect(detached_line(name)));
  EXPECT_TRUE(same_state(before, first.tty_state()));
}

// Ends the session from its attached terminal and checks that nothing is left.
void quit_from(Session& attached_one) {
  TermState before_quit = attached_one.tty_state();
  attached_one.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(attached_one.wait_exit(), 0);
  EXPECT_TRUE(attached_one.expect(kClosing));
  EXPECT_NE(before_quit.modes.c_lflag & ECHO, attached_one.tty_state().modes.c_lflag & ECHO);
  EXPECT_TRUE(attached_one.expect_no_processes_left());
}

enum class How { key, stop, hang_up };
void PrintTo(How how, std::ostream* os) {
  *os << (how == How::key ? "key" : how == How::stop ? "stop" : "hang_up");
}

class Detach : public testing::TestWithParam<How> {};

TEST_P(Detach, TheSessionGoesOnAndAnAttachFromAnotherSizeFindsItsOutput) {
  Session first({.args = with_prompt({"--session=work", "--start-process=a"})});
  TermState before = first.tty_state();
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type(after_go("echo kept-$((6*7)); : >done") + "\r");
  ASSERT_TRUE(first.expect(": >done\r\n"));
  if (GetParam() != How::hang_up) {
    if (GetParam() == How::key)
      first.type(kCmd + ctl('d'));
    else
      first.signal(SIGTSTP);  // a stop from outside, to the attach command
    EXPECT_EQ(first.wait_exit(), 0);
    EXPECT_TRUE(first.expect(detached_line("work")));
    EXPECT_TRUE(same_state(before, first.tty_state()));
  } else {
    first.hang_up();
    EXPECT_EQ(first.wait_exit(), 0);
  }
  first.write_file("go", "");
  ASSERT_TRUE(first.expect_file("done"));

  Session second(beside(first, {"attach", "work"}, 30, 100));
  TermState before_attach = second.tty_state();
  second.start();
  EXPECT_TRUE(second.expect(attached('A')));
  EXPECT_TRUE(second.expect("kept-42\r\n<A> "));
  second.type("stty size\r");
  EXPECT_TRUE(second.expect("30 100\r\n<A> "));
  second.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_TRUE(second.expect(kClosing));
  EXPECT_TRUE(same_state(before_attach, second.tty_state()));
  EXPECT_TRUE(second.expect_no_processes_left());
}

INSTANTIATE_TEST_SUITE_P(Ways, Detach, testing::Values(How::key, How::stop, How::hang_up));

struct HoldCase {
  std::vector<std::string> args;
  bool runs_on;  // the background writer finishes while another process is current
};

void PrintTo(const HoldCase& c, std::ostream* os) { *os << describe(c.args); }

class AttachedBackgroundWriter : public testing::TestWithParam<HoldCase> {};

TEST_P(AttachedBackgroundWriter, RunsOnInASessionAndIsHeldInAPlainRun) {
  std::vector<std::string> args = GetParam().args;
  for (const char* a : {"--start-process=a,b", "--stuff-string=seq 1 20000; : >done"})
    args.push_back(a);
  Session s({.args = with_prompt(args)});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  if (GetParam().runs_on) {
    EXPECT_TRUE(s.expect_file("done")) << "A was held while B is current";
    EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Ab> Bb*] ")));
  } else {
    EXPECT_TRUE(s.retype_until(kCmd + "?", msg("[Processes: Ab+ Bb*] ")));
    EXPECT_FALSE(s.file_exists("done"));
  }
  s.type(kCmd + "a");
  EXPECT_TRUE(s.expect(kBos + "[Switch to process Ab, "));
  EXPECT_TRUE(s.expect_file("done"));
  EXPECT_TRUE(s.expect("20000\r\n<A> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AttachedBackgroundWriter,
    testing::Values(HoldCase{{"--session=held"}, true},
                    HoldCase{{"--session=held", "--no-run-on"}, false},
                    HoldCase{{"--session=held", "--history=0"}, false},
                    HoldCase{{}, false}, HoldCase{{"--run-on"}, true}));

TEST(Detached, OutputOfEveryModeArrivesAtTheNextAttachAndAFullAreaHoldsNoOne) {
  // A saves (buffer mode) some 20 MB, far more than its save area holds, and
  // is not held for it; B prints and C is current, and what they write is
  // kept for them. The log has every byte A wrote, and so has its history.
  // Without --screens each switch releases what was saved.
  auto made = [](const char* numbers) {
    return "--stuff-string=" + after_go(std::string("seq ") + numbers + "; : >$VORN_ID.done");
  };
  Session first({.args = with_prompt({"--session=modes", "--no-screens", "--start-process=a,b,c", "--log", "--history=32M",
                                      "--output-flags=b,p,b", made("1 3000000"),
                                      made("20000 20300"), made("30000 30300")})});
  first.start();
  ASSERT_TRUE(first.expect("<C> "));
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);
  first.write_file("go", "");
  for (const char* done : {"B.done", "C.done"}) ASSERT_TRUE(first.expect_file(done));
  ASSERT_TRUE(first.expect_file("A.done", milliseconds(60000))) << "A was held while detached";

  Session second(beside(first, {"attach", "modes"}));
  second.start();
  EXPECT_TRUE(second.expect(attached('C')));
  EXPECT_TRUE(second.expect(seq_output(30000, 30300) + "<C> ")) << "the current process's";
  EXPECT_TRUE(second.expect(seq_output(20000, 20300) + "<B> ")) << "the print-mode process's";
  second.type(kCmd + "?");
  EXPECT_TRUE(second.expect(msg("[Processes: Ab> Bp Cb*] ")));
  second.type(kCmd + "a");
  EXPECT_TRUE(second.expect(switched('A')));
  // The newest of A's output, then how much more its history holds.
  std::string got = second.read_until(ran_on_tail('a'));
  size_t at = got.rfind(kBos + "[Process A: ");
  ASSERT_NE(at, std::string::npos) << escape(got.substr(0, 200));
  std::string shown = got.substr(0, at);
  std::string log = first.read_file("VORNA.LOG");
  ASSERT_GT(log.size(), 20000000u);
  EXPECT_EQ(got.substr(at), ran_on('A', static_cast<long long>(log.size() - shown.size())));
  EXPECT_GT(shown.size(), 3500u);
  EXPECT_EQ(log.substr(log.size() - shown.size()), shown);
  EXPECT_EQ(shown.substr(shown.size() - 13), "3000000\r\n<A> ");
  second.type(std::string(VORN_BINARY) + " history a > kept; echo status=$?\r");
  ASSERT_TRUE(second.expect("status=0\r\n<A> "));
  std::string kept = first.read_file("kept");
  EXPECT_GE(kept.size(), log.size());
  EXPECT_TRUE(first.read_file("VORNA.LOG").compare(0, kept.size(), kept) == 0)
      << "the history is not the log";
  quit_from(second);
}

// Log files that fill up while no one is attached: what the program said
// about them is shown after the attach's switch, each a framed message.
TEST(Detached, WhatTheProgramSaidIsShownAfterTheAttach) {
  auto made = [](const char* done) {
    return "--stuff-string=" + after_go(std::string("seq 1 600; : >") + done);
  };
  Session first({.args = {"-c", "ulimit -f 2; trap '' XFSZ; exec \"$0\" \"$@\"", VORN_BINARY,
                          "--session=said", "--start-process=a,b", "--log", "--history=0",
                          made("A.done"), made("B.done"), "--begin-prompt=<", "--end-prompt=> "},
                 .program = "/bin/sh"});
  first.start();
  ASSERT_TRUE(first.expect("<B> "));
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);
  first.write_file("go", "");
  for (const char* done : {"A.done", "B.done"}) ASSERT_TRUE(first.expect_file(done));

  Session second(beside(first, {"attach", "said"}));
  second.start();
  EXPECT_TRUE(second.expect(attached('B')));
  EXPECT_TRUE(second.expect(seq_output(1, 600) + "<B> "));
  // Which log filled first is the processes' affair; each is said once, framed.
  size_t from = second.output().size() - second.unread().size();
  auto said = [&](char letter) {
    std::string why = msg("[Can't write log file VORN" + std::string(1, letter) + ".LOG: File too large]");
    return second.output().find(why, from) != std::string::npos;
  };
  EXPECT_TRUE(second.wait_until([&] { return said('A') && said('B'); }))
      << escape(second.output().substr(from));
  quit_from(second);
}

TEST(Attach, ASecondAttachTakesTheTerminalFromTheFirst) {
  Session first({.args = with_prompt({"--session=twice", "--start-process=a"})});
  start_and_detach(first, "twice");

  Session second(beside(first, {"attach", "twice"}));
  TermState before_second = second.tty_state();
  second.start();
  ASSERT_TRUE(second.expect(attached('A')));
  second.type("echo one-$((1+1))\r");
  ASSERT_TRUE(second.expect("one-2\r\n<A> "));

  Session third(beside(first, {"attach"}));  // the one session needs no name
  third.start();
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_TRUE(second.expect("[Session twice was attached from another terminal]\r\n"));
  EXPECT_TRUE(same_state(before_second, second.tty_state()));
  EXPECT_TRUE(third.expect(attached('A')));
  third.type("echo two-$((1+1))\r");
  EXPECT_TRUE(third.expect("two-2\r\n<A> "));

  Session list(beside(first, {"sessions"}));
  list.start();
  EXPECT_EQ(list.wait_exit(), 0);
  EXPECT_TRUE(list.expect("twice            attached  started "));
  EXPECT_TRUE(list.expect("  [Processes: Ab*]\r\n"));
  quit_from(third);
}

class End : public testing::TestWithParam<bool> {};  // whether a terminal is attached

TEST_P(End, EndsTheSessionAsAConfirmedQuitAndLeavesNothingBehind) {
  bool attached_one = GetParam();
  Session first({.args = with_prompt({"--session=over", "--start-process=a,b"})});
  TermState before = first.tty_state();
  first.start();
  ASSERT_TRUE(first.expect("<B> "));
  if (!attached_one) {
    first.type(kCmd + ctl('d'));
    EXPECT_EQ(first.wait_exit(), 0);
    EXPECT_TRUE(first.expect(detached_line("over")));
  }
  Session end(beside(first, {"end", "over"}));
  end.start();
  EXPECT_EQ(end.wait_exit(), 0);
  EXPECT_EQ(end.output(), "");
  if (attached_one) {
    EXPECT_EQ(first.wait_exit(), 0);
    EXPECT_TRUE(first.expect(kClosing));
    EXPECT_EQ(first.unread(), "") << "the exit handler ran once";
  }
  EXPECT_TRUE(same_state(before, first.tty_state()));
  EXPECT_TRUE(first.expect_no_processes_left());
  EXPECT_FALSE(std::filesystem::exists(socket_of(first, "over")));
  for (const auto& entry : std::filesystem::directory_iterator(first.run_dir() + "/vorn"))
    EXPECT_EQ(entry.path().filename().string().rfind("job-", 0), std::string::npos)
        << entry.path() << " is a job table left behind";
}

INSTANTIATE_TEST_SUITE_P(Terminal, End, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return p.param ? "attached" : "detached";
                         });

// The line a terminal is given back with begins at the start of a line of its
// own, wherever the cursor was.
TEST(Detach, TheNoticeStartsOnAFreshLine) {
  Session first({.args = with_prompt({"--session=fresh", "--start-process=a"})});
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type("printf partial\r");
  ASSERT_TRUE(first.expect("partial<A> "));
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_EQ(first.unread(), kBos + detached_line("fresh"));

  Session second(beside(first, {"attach", "fresh"}));
  second.start();
  ASSERT_TRUE(second.expect(attached('A')));
  second.type("printf again\r");
  ASSERT_TRUE(second.expect("again<A> "));
  Session third(beside(first, {"attach", "fresh"}));
  third.start();
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(second.unread(), kBos + "[Session fresh was attached from another terminal]\r\n");
  EXPECT_TRUE(third.expect(attached('A')));
  quit_from(third);
}

TEST(Quit, SigtermToTheSessionsProgramRunsTheExitHandlerAndGivesTheTerminalBack) {
  Session first({.args = with_prompt({"--session=ended", "--start-process=a"})});
  TermState before = first.tty_state();
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  pid_t program = first.child();  // the session's program
  ASSERT_GT(program, 0);
  kill(program, SIGTERM);
  EXPECT_EQ(first.wait_exit(), 128 + SIGTERM);
  EXPECT_TRUE(first.expect(kClosing));
  EXPECT_EQ(first.unread(), "");
  EXPECT_TRUE(same_state(before, first.tty_state()));
  EXPECT_TRUE(first.expect_no_processes_left());
  EXPECT_FALSE(std::filesystem::exists(socket_of(first, "ended")));
}

// A session's program that dies without a word (SIGKILL): its attach command
// gives the terminal its settings back and says so on a line of its own.
TEST(Quit, ASessionKilledLeavesItsTerminalAsItWasWithOneLine) {
  Session first({.args = with_prompt({"--session=killed", "--start-process=a"})});
  TermState before = first.tty_state();
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type("printf partial\r");
  ASSERT_TRUE(first.expect("partial<A> "));
  pid_t program = first.child();  // the session's program
  ASSERT_GT(program, 0);
  kill(program, SIGKILL);
  EXPECT_EQ(first.wait_exit(), 1);
  EXPECT_EQ(first.unread(), "\r\nvorn: session killed ended without a word\r\n");
  EXPECT_TRUE(same_state(before, first.tty_state()));
  EXPECT_TRUE(first.expect_no_processes_left());
}

TEST(SessionStop, SentToTheSessionsProgramItDetachesAndTheSessionGoesOn) {
  Session first({.args = with_prompt({"--session=stopped", "--start-process=a"})});
  TermState before = first.tty_state();
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  pid_t program = first.child();  // the session's program
  ASSERT_GT(program, 0);
  kill(program, SIGTSTP);
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_TRUE(first.expect(detached_line("stopped")));
  EXPECT_TRUE(same_state(before, first.tty_state()));
  Session back(beside(first, {"attach", "stopped"}));
  back.start();
  EXPECT_TRUE(back.expect(attached('A')));
  back.type("echo going-$((4+4))\r");
  EXPECT_TRUE(back.expect("going-8\r\n<A> "));
  quit_from(back);
}

// An attach typed in one of the session's own processes would hand the
// session its own pseudo-terminal, whose output it would feed back to itself.
TEST(Attach, FromInsideTheSessionItselfIsRefusedAndTheSessionGoesOn) {
  Session s({.args = with_prompt({"--session=self", "--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(std::string(VORN_BINARY) + " attach self; echo status-$?\r");
  EXPECT_TRUE(s.expect("vorn: this terminal is one of session self's own; attach from another\r\n"
                       "status-1\r\n<A> "));
  s.type("echo still-here\r");
  EXPECT_TRUE(s.expect("still-here\r\n<A> "));
  quit_from(s);
}

// Binds a socket where a session would listen and leaves it with no one
// listening, as a session's program that was killed does.
void plant_dead_session(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
  close(fd);
}

TEST(Sessions, ListsTheLiveAndCleansUpTheDead) {
  Session first({.args = with_prompt({"--session=work", "--start-process=a"})});
  // Each command stays until the test ends: ending one would end what it finds
  // running below the test, the detached sessions included.
  std::list<Session> commands;
  auto listed = [&](std::vector<std::string> args) {
    Session& list = commands.emplace_back(beside(first, std::move(args)));
    list.start();
    EXPECT_EQ(list.wait_exit(), 0);
    return list.output();
  };
  EXPECT_EQ(listed({"sessions"}), "No sessions\r\n");
  EXPECT_EQ(listed({"sessions", "--names"}), "");
  start_and_detach(first, "work");
  plant_dead_session(socket_of(first, "ghost"));
  Session other({.args = with_prompt({"--session=alpha", "--start-process=a"}),
                 .env = {{"XDG_RUNTIME_DIR", first.run_dir()}}});
  start_and_detach(other, "alpha");
  EXPECT_EQ(listed({"sessions", "--names"}), "alpha\r\nwork\r\n");
  EXPECT_FALSE(std::filesystem::exists(socket_of(first, "ghost")));
  Session alpha(beside(first, {"attach", "alpha"}));
  alpha.start();
  EXPECT_TRUE(alpha.expect(attached('A')));
  alpha.type(kCmd + ctl('z') + "y");  // work's processes run on: no check for none left
  EXPECT_EQ(alpha.wait_exit(), 0);
  plant_dead_session(socket_of(first, "ghost"));

  Session list(beside(first, {"sessions"}));
  list.start();
  EXPECT_EQ(list.wait_exit(), 0);
  std::string shown = list.output();
  EXPECT_EQ(shown.rfind("work             detached  started ", 0), 0u) << escape(shown);
  EXPECT_NE(shown.find("  [Processes: Ab*]\r\n"), std::string::npos) << escape(shown);
  EXPECT_EQ(shown.find("ghost"), std::string::npos) << escape(shown);
  EXPECT_FALSE(std::filesystem::exists(socket_of(first, "ghost")));

  Session back(beside(first, {"attach", "work"}));
  back.start();
  EXPECT_TRUE(back.expect(attached('A')));
  quit_from(back);
}

// Session work is started from `first` and detached, and its program
// (*program) is stopped.
void detach_and_stop(Session& first, pid_t* program) {
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  *program = first.child();  // the session's program
  ASSERT_GT(*program, 0);
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);
  kill(*program, SIGSTOP);
}

// A session that is there but does not answer (its program stopped) is
// named as such in the list, not left out.
TEST(Sessions, OneThatDoesNotAnswerIsNamedAsSuch) {
  Session first({.args = with_prompt({"--session=work", "--start-process=a"})});
  pid_t program = 0;
  ASSERT_NO_FATAL_FAILURE(detach_and_stop(first, &program));
  Session list(beside(first, {"sessions"}));
  list.start();
  EXPECT_EQ(list.wait_exit(), 0);
  kill(program, SIGCONT);
  EXPECT_EQ(list.output(), "work             not answering\r\n") << escape(list.output());

  Session back(beside(first, {"attach", "work"}));
  back.start();
  EXPECT_TRUE(back.expect(attached('A')));
  quit_from(back);
}

// A session whose program is stopped takes no connection, and its queue
// fills. Each command says it is not answering after the same wait, every
// time, and never hangs; what they asked is not done once the program goes on.
TEST(Sessions, AStoppedOneIsNotAnsweringToEveryCommandEveryTime) {
  Session first({.args = with_prompt({"--session=work", "--start-process=a"})});
  pid_t program = 0;
  ASSERT_NO_FATAL_FAILURE(detach_and_stop(first, &program));
  std::list<Session> commands;
  auto run = [&](std::vector<std::string> args, int status, const std::string& said) {
    Session& command = commands.emplace_back(beside(first, args));
    command.start();
    EXPECT_EQ(command.wait_exit(), status) << describe(args);
    EXPECT_EQ(command.output(), said) << describe(args);
  };
  run({"attach", "work"}, 1, "vorn: session work is not answering\r\n");  // its queue has room
  for (int i = 0; i < 5; ++i) run({"sessions"}, 0, "work             not answering\r\n");
  run({"sessions", "--names"}, 0, "work\r\n");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"history", "--session=work", "a"}, {"end", "work"}, {"attach", "work"}})
    run(args, 1, "vorn: session work is not answering\r\n");
  kill(program, SIGCONT);

  Session back(beside(first, {"attach", "work"}));
  back.start();
  EXPECT_TRUE(back.expect(attached('A')));
  back.type("echo still-$((5+5))\r");
  EXPECT_TRUE(back.expect("still-10\r\n<A> "));
  quit_from(back);
}

struct BadCommand {
  const char* what;
  std::vector<std::string> args;
  bool live_session;  // a session named work runs (detached)
  bool dead_ghost;    // a session named ghost has died
  const char* line;
};
void PrintTo(const BadCommand& c, std::ostream* os) { *os << c.what; }

class CommandRefused : public testing::TestWithParam<BadCommand> {};

TEST_P(CommandRefused, OneClearLineAndStatusOne) {
  const BadCommand& c = GetParam();
  Session first({.args = with_prompt({"--session=work", "--start-process=a"})});
  if (c.live_session) start_and_detach(first, "work");
  if (c.dead_ghost) {
    std::filesystem::create_directories(first.run_dir() + "/vorn/sessions");
    std::filesystem::permissions(first.run_dir() + "/vorn", std::filesystem::perms::owner_all);
    std::filesystem::permissions(first.run_dir() + "/vorn/sessions",
                                 std::filesystem::perms::owner_all);
    plant_dead_session(socket_of(first, "ghost"));
  }
  Session attach(beside(first, c.args));
  attach.start();
  EXPECT_EQ(attach.wait_exit(), 1);
  EXPECT_EQ(attach.output(), std::string(c.line) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandRefused,
    testing::Values(BadCommand{"no_session", {"attach"}, false, false, "vorn: no session to attach"},
                    BadCommand{"unknown_name", {"attach", "nope"}, true, false,
                              "vorn: no session named nope"},
                    BadCommand{"dead_session", {"attach", "ghost"}, true, true,
                              "vorn: session ghost has ended"},
                    BadCommand{"bad_name", {"attach", "../work"}, true, false,
                              "vorn: no session named ../work"},
                    BadCommand{"end_no_session", {"end", "work"}, false, false,
                              "vorn: no session named work"},
                    BadCommand{"end_unknown_name", {"end", "nope"}, true, false,
                              "vorn: no session named nope"},
                    BadCommand{"end_dead_session", {"end", "ghost"}, true, true,
                              "vorn: session ghost has ended"},
                    BadCommand{"end_bad_name", {"end", "../work"}, true, false,
                              "vorn: no session named ../work"}));

TEST(Detached, ASessionWhoseProcessesAllEndLeavesNothingBehind) {
  Session first({.args = with_prompt({"--session=idle", "--quit-on-idle", "--start-process=a"})});
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type(after_go("exit") + "\r");
  ASSERT_TRUE(first.expect("exit\r\n"));
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);
  first.write_file("go", "");
  EXPECT_TRUE(first.expect_no_processes_left());
  EXPECT_FALSE(std::filesystem::exists(socket_of(first, "idle")));
  for (const auto& entry : std::filesystem::directory_iterator(first.run_dir() + "/vorn"))
    EXPECT_EQ(entry.path().filename().string().rfind("job-", 0), std::string::npos)
        << entry.path() << " is a job table left behind";
}

// Connects to the socket at `path` as user `uid`, sends `bytes` (nothing:
// hangs up at once) and returns what came back within the deadline.
std::string poke(const std::string& path, const std::string& bytes, uid_t uid) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    if (uid != getuid() && (setgid(uid) != 0 || setuid(uid) != 0)) _exit(2);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    if (bytes.empty()) _exit(0);
    if (send(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) _exit(4);
    pollfd p{fd, POLLIN, 0};
    char reply[1024];
    ssize_t n = poll(&p, 1, static_cast<int>(kDeadline.count())) > 0 ? recv(fd, reply, sizeof reply, 0) : 0;
    if (n > 0 && write(out[1], reply, static_cast<size_t>(n)) != n) _exit(5);
    _exit(0);
  }
  close(out[1]);
  std::string got;
  char chunk[1024];
  for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "poking failed with status " + std::to_string(status);
  for (char& ch : got)
    if (ch == 0) ch = ' ';
  return got;
}

// A whole request as a session command sends it: magic, kind, text length,
// value, 256 bytes of text, the protocol (1) and two spare bytes.
std::string request(uint16_t kind) {
  std::string wire(272, '\0');
  const uint32_t magic = 0x4e524f56;
  const uint16_t protocol = 1;
  std::memcpy(wire.data(), &magic, sizeof magic);
  std::memcpy(wire.data() + 4, &kind, sizeof kind);
  std::memcpy(wire.data() + 268, &protocol, sizeof protocol);
  return wire;
}

struct BadClient {
  const char* what;
  std::string bytes;
  bool other_user;
  const char* reply;  // a part of the line the client gets; empty: none
};
void PrintTo(const BadClient& c, std::ostream* os) { *os << c.what; }

class BadClients : public testing::TestWithParam<BadClient> {};

TEST_P(BadClients, AreRefusedAndTheSessionGoesOn) {
  const BadClient& c = GetParam();
  if (c.other_user && getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Session first({.args = with_prompt({"--session=safe", "--start-process=a"})});
  start_and_detach(first, "safe");
  std::string path = socket_of(first, "safe");
  uid_t uid = getuid();
  if (c.other_user) {
    // Open the way for the other user, so that only the session's own check stands.
    uid = 65534;
  }
  std::string root = std::filesystem::path(first.run_dir()).parent_path();
  std::vector<std::string> way = {root, first.run_dir(), first.run_dir() + "/vorn",
                                  first.run_dir() + "/vorn/sessions", path};
  auto open_way = [&](mode_t dirs, mode_t socket) {
    for (const std::string& step : way) ASSERT_EQ(chmod(step.c_str(), step == path ? socket : dirs), 0);
  };
  if (c.other_user) open_way(0711, 0666);
  std::string reply = poke(path, c.bytes, uid);
  if (c.other_user) open_way(0700, 0600);
  if (c.reply[0] != 0)
    EXPECT_NE(reply.find(c.reply), std::string::npos) << escape(reply);
  else
    EXPECT_EQ(reply, "");

  Session back(beside(first, {"attach", "safe"}));
  back.start();
  EXPECT_TRUE(back.expect(attached('A')));
  back.type("echo still-$((2+2))\r");
  EXPECT_TRUE(back.expect("still-4\r\n<A> "));
  quit_from(back);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadClients,
    testing::Values(BadClient{"garbage", "hello", false, "vorn: malformed request (5 bytes) refused"},
                    BadClient{"zeros", std::string(400, '\0'), false, "vorn: malformed request"},
                    BadClient{"gone_at_once", "", false, ""},
                    BadClient{"another_user", "hello", true,
                              "vorn: session safe belongs to another user"},
                    BadClient{"another_users_end", request(6), true,
                              "vorn: session safe belongs to another user"}));

// Everything that comes on `fd` until the other side closes it, within the deadline.
std::string read_to_end(int fd) {
  std::string got;
  auto until = std::chrono::steady_clock::now() + kDeadline;
  for (;;) {
    auto left = std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
      return got + "<still open>";
    char chunk[512];
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return got;
    for (ssize_t i = 0; i < n; ++i)
      if (chunk[i] != 0 && chunk[i] != 5) got += chunk[i];  // the text, not the header's zeros
  }
}

// Connections that never say what they want take every pending slot; each is
// closed in its time, and commands get through again.
TEST(Sessions, ConnectionsThatSendNothingAreClosed) {
  Session first({.args = with_prompt({"--session=idle", "--start-process=a"})});
  start_and_detach(first, "idle");
  std::vector<int> idle;
  for (int i = 0; i < 9; ++i) idle.push_back(vorn_tests::connect_to_socket(socket_of(first, "idle")));
  for (int fd : idle) {
    ASSERT_GE(fd, 0);
    EXPECT_NE(read_to_end(fd).find("vorn: "), std::string::npos);
    close(fd);
  }
  std::list<Session> commands;
  Session& list = commands.emplace_back(beside(first, {"sessions"}));
  list.start();
  EXPECT_EQ(list.wait_exit(), 0);
  EXPECT_EQ(list.output().rfind("idle             detached", 0), 0u) << escape(list.output());
  Session back(beside(first, {"attach", "idle"}));
  back.start();
  EXPECT_TRUE(back.expect(attached('A')));
  quit_from(back);
}

struct BadTerminal {
  const char* what;
  int flags;     // how the terminal side is opened
  bool hung_up;  // its other side is closed first
  const char* reply;
};
void PrintTo(const BadTerminal& c, std::ostream* os) { *os << c.what; }

class UnusableTerminal : public testing::TestWithParam<BadTerminal> {};

// The terminal an attach request brings is refused at once when the session
// could not use it, and the session goes on.
TEST_P(UnusableTerminal, IsRefusedAtTheAttach) {
  const BadTerminal& c = GetParam();
  Session first({.args = with_prompt({"--session=usable", "--start-process=a"})});
  start_and_detach(first, "usable");
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  int terminal = open(ptsname(master), c.flags | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  if (c.hung_up) close(master);
  int sock = vorn_tests::connect_to_socket(socket_of(first, "usable"));
  ASSERT_GE(sock, 0);
  std::string wire = request(1);
  iovec iov{wire.data(), wire.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = control;
  mh.msg_controllen = sizeof control;
  cmsghdr* cm = CMSG_FIRSTHDR(&mh);
  cm->cmsg_level = SOL_SOCKET;
  cm->cmsg_type = SCM_RIGHTS;
  cm->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(cm), &terminal, sizeof terminal);
  ASSERT_EQ(sendmsg(sock, &mh, 0), static_cast<ssize_t>(wire.size()));
  close(terminal);
  EXPECT_NE(read_to_end(sock).find(c.reply), std::string::npos);
  close(sock);
  if (!c.hung_up) close(master);

  Session back(beside(first, {"attach", "usable"}));
  back.start();
  EXPECT_TRUE(back.expect(attached('A')));
  back.type("echo still-$((3+3))\r");
  EXPECT_TRUE(back.expect("still-6\r\n<A> "));
  quit_from(back);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableTerminal,
    testing::Values(BadTerminal{"read_only", O_RDONLY, false,
                                "vorn: this terminal was not opened for reading and writing"},
                    BadTerminal{"write_only", O_WRONLY, false,
                                "vorn: this terminal was not opened for reading and writing"},
                    BadTerminal{"hung_up", O_RDWR, true,
                                "vorn: an attach request must bring a terminal of its own"}));

TEST(Name, TheTerminalsByDefaultAndABadOneIsARejectedCommandLine) {
  Session bad({.args = {"--session=a/b"}, .stderr_to_pipe = true});
  bad.start();
  EXPECT_EQ(bad.wait_exit(), 2);
  EXPECT_EQ(bad.stderr_text(),
            "vorn: invalid session name 'a/b' (letters, digits, '.', '-' and '_', at most 64, not"
            " starting with '.')\n");
  EXPECT_EQ(bad.output(), "");

  Session first({.args = with_prompt({"--session", "--start-process=a"})});
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_TRUE(first.expect("[Detached from session pts-"));
  Session list(beside(first, {"sessions"}));
  list.start();
  EXPECT_EQ(list.wait_exit(), 0);
  EXPECT_EQ(list.output().rfind("pts-", 0), 0u) << escape(list.output());
  Session back(beside(first, {"attach"}));
  back.start();
  EXPECT_TRUE(back.expect(attached('A')));
  quit_from(back);
}

}  // namespace
}  // namespace e2e
