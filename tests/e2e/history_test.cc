// Kept output: each process's newest output bytes, in a file only the user
// can read, shown by `vorn history`, gone with the process, the program, or
// a program that was killed.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs the built program on a terminal and compares what `vorn history` prints, and which history
// files exist, with what the screen showed. Most tests start process A, produce output, then ask
// for a history by typing the command in A's shell or by starting a second Session. Runs share
// state only through the runtime directory, which a later Session is given as XDG_RUNTIME_DIR.
// Each prompt has to be read before the next keys are typed, so that a request comes after the
// output it is about.
const std::string kVorn = VORN_BINARY;

// The history files now in the runtime directory's job tables.
std::vector<fs::path> history_files(const std::string& run_dir) {
  std::vector<fs::path> found;
  // With an error code, a directory that is missing gives an empty loop instead of an exception,
  // so a run that has cleaned up counts as zero files.
  std::error_code ec;
  for (const auto& table : fs::directory_iterator(run_dir + "/vorn", ec)) {
    if (table.path().filename().string().rfind("job-", 0) != 0) continue;
    for (const auto& file : fs::directory_iterator(table.path(), ec))
      if (file.path().filename().string().rfind("history.", 0) == 0) found.push_back(file.path());
  }
  return found;
}

// Starts B as current in a run of A and B, lets it print `command`'s output
// and returns everything B printed, as the screen showed it.
std::string print_in_b(Session& s, const std::string& command) {
  s.type(kCmd + ctl('n') + "b");
  EXPECT_TRUE(s.expect(started('B')));
  EXPECT_TRUE(s.expect("<B> "));
  s.type(command + "; echo done\r");
  // expect() above has already consumed the first prompt, yet B printed it, so it is put back in
  // front. The closing prompt is part of what read_until returns.
  std::string shown = "<B> " + s.read_until("\r\ndone\r\n<B> ");
  return shown;
}

struct Kept {
  const char* name;
  const char* option;  // --history=...; "" for the default
  const char* command;  // run in B
  size_t size;          // bytes kept at most
};

class HistoryKept : public testing::TestWithParam<Kept> {};

TEST_P(HistoryKept, HoldsExactlyTheNewestBytesInAPrivateFile) {
  const Kept& k = GetParam();
  std::vector<std::string> args = {"--start-process=a"};
  // The default is tested by passing no option at all; an empty string would still be an argument.
  if (k.option[0] != 0) args.push_back(k.option);
  Session s({.args = with_prompt(args)});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  std::string printed = print_in_b(s, k.command);
  ASSERT_GT(printed.size(), 0u);

  // The request is made from A, because typing it in B would add its echo to the very output being
  // compared.
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A')));
  s.type(kVorn + " history b > kept; echo status=$?\r");
  ASSERT_TRUE(s.expect("status=0\r\n<A> "));
  // With one byte kept, B's output ends in its prompt "<B> ", so the expected history is a single
  // space. Output shorter than the limit is expected whole.
  std::string want = printed.size() > k.size ? printed.substr(printed.size() - k.size) : printed;
  std::string got = s.read_file("kept");
  EXPECT_EQ(got.size(), want.size());
  // Compared as a bool so that a mismatch prints 200 escaped bytes and not up to two megabytes.
  EXPECT_TRUE(got == want) << "kept: " << escape(got.substr(0, 200));

  auto files = history_files(s.run_dir());
  ASSERT_EQ(files.size(), 2u) << "one history per process";
  for (const auto& file : files) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a regular file would fail the next check.
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HistoryKept,
    testing::Values(Kept{"bytes", "--history=1000", "seq 1 20000", 1000},
                    Kept{"kilobytes", "--history=3K", "seq 1 20000", 3 * 1024},
                    Kept{"dcl_megabyte", "/HISTORY=1M", "seq 1 200000", 1 << 20},
                    // Round a ring that is mapped in parts of two sizes.
                    Kept{"more_than_a_part", "--history=1500K", "seq 1 400000", 1500 * 1024},
                    Kept{"default_holds_all_of_a_little", "", "seq 1 3000", 2 << 20},
                    Kept{"one_byte", "--history=1", "echo abc", 1}),
    [](const testing::TestParamInfo<Kept>& info) { return std::string(info.param.name); });

// Whether `copy` of `cat -n` output holds whole lines numbered one after
// the other, between a first and a last line that may be cut; "" when so,
// else the place where it breaks.
std::string numbered_run_breaks(const std::string& copy) {
  size_t first = copy.find('\n');
  size_t last = copy.rfind('\n');
  if (first == std::string::npos || first == last) return "";
  long previous = -1;
  for (size_t at = first + 1; at < last;) {
    size_t end = copy.find('\n', at);
    std::string line = copy.substr(at, end - at);
    char* rest = nullptr;
    long number = std::strtol(line.c_str(), &rest, 10);
    if (std::string(rest) != "\ty\r" || (previous >= 0 && number != previous + 1))
      return "at byte " + std::to_string(at) + ": " + escape(line) + " after " +
             std::to_string(previous);
    previous = number;
    at = end + 1;
  }
  return "";
}

struct Snapshots {
  const char* name;
  const char* option;   // of the run
  const char* history;  // the arguments of `vorn history`
};

class HistoryWhilePrinting : public testing::TestWithParam<Snapshots> {};

// B prints without a pause while A copies its history again and again: each
// copy is a stretch of B's output with no gap, never older bytes behind
// newer ones.
TEST_P(HistoryWhilePrinting, EveryCopyIsOneStretchOfTheOutput) {
  const Snapshots& c = GetParam();
  std::vector<std::string> args = {"--start-process=a", "--history=64K", "--run-on"};
  if (c.option[0] != 0) args.push_back(c.option);
  Session s({.args = with_prompt(args)});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + ctl('n') + "b");
  ASSERT_TRUE(s.expect("<B> "));
  s.type("yes | cat -n\r");
  ASSERT_TRUE(s.expect("\ty\r\n"));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect(switched('A')));
  constexpr int kCopies = 100;
  s.type("for i in $(seq 1 " + std::to_string(kCopies) + "); do " + kVorn + " history " +
         c.history + " > copy.$i || break; done; echo copied=$i\r");
  ASSERT_TRUE(s.expect("copied=" + std::to_string(kCopies) + "\r\n<A> ", milliseconds(60000)));
  int torn = 0;
  for (int i = 1; i <= kCopies; ++i) {
    std::string copy = s.read_file("copy." + std::to_string(i));
    EXPECT_LE(copy.size(), 64u * 1024);
    EXPECT_GT(copy.size(), 0u) << "copy " << i;
    std::string breaks = numbered_run_breaks(copy);
    if (breaks.empty()) continue;
    if (++torn <= 3) ADD_FAILURE() << "copy " << i << " is torn " << breaks;
  }
  EXPECT_EQ(torn, 0) << "of " << kCopies;
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, HistoryWhilePrinting,
    testing::Values(Snapshots{"of_the_run", "", "b"},
                    Snapshots{"of_a_session", "--session=torn", "--session=torn b"}),
    [](const testing::TestParamInfo<Snapshots>& info) { return std::string(info.param.name); });

struct Shortened {
  const char* name;
  const char* command;  // run in B, on its own history file
};

class HistoryFileShortened : public testing::TestWithParam<Shortened> {};

// A history file made shorter under the program (a cleanup script, `> file`)
// fails that history, said once as any failure is; the run goes on, with
// every process, and A's history with it.
TEST_P(HistoryFileShortened, FailsThatHistoryNotTheRun) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("echo in-a\r");
  ASSERT_TRUE(s.expect("in-a\r\n<A> "));
  print_in_b(s, "seq 1 20000");
  s.type(std::string(GetParam().command) + "; seq 1 3000; echo after\r");
  const std::string said = msg("[Can't keep the history of process B: the file was made shorter]");
  ASSERT_TRUE(s.expect(said)) << escape(s.unread().substr(0, 300));
  ASSERT_TRUE(s.expect("after\r\n<B> "));
  s.type("seq 1 3000; echo again\r");
  ASSERT_TRUE(s.expect("again\r\n<B> "));
  EXPECT_EQ(s.output().find("[Can't keep", s.output().find(said) + said.size()), std::string::npos)
      << "said more than once";
  s.type(kVorn + " history b; echo status=$?\r");
  EXPECT_TRUE(s.expect("vorn: process B keeps no history (the file was made shorter)\r\n"
                       "status=1\r\n<B> "));
  s.type(kVorn + " history a | grep -c in-a\r");
  EXPECT_TRUE(s.expect("\r\n2\r\n<B> ")) << "A's history goes on";
  EXPECT_TRUE(s.running());
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryFileShortened,
    testing::Values(Shortened{"emptied", "truncate -s 0 \"$VORN_JOB/history.B\""},
                    Shortened{"emptied_by_a_redirection", ": > \"$VORN_JOB/history.B\""},
                    Shortened{"cut_inside_its_ring", "truncate -s 6000 \"$VORN_JOB/history.B\""}),
    [](const testing::TestParamInfo<Shortened>& info) { return std::string(info.param.name); });

TEST(HistoryGone, WhenItsProcessEndsAndWhenTheProgramEnds) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  print_in_b(s, "echo in-b");
  ASSERT_EQ(history_files(s.run_dir()).size(), 2u);
  s.type("exit\r");
  ASSERT_TRUE(s.expect("exit\r\n"));
  // "exit" is echoed before the shell has acted on it, so the switch is retried until A answers;
  // only then is B asked for.
  ASSERT_TRUE(s.retype_until(kCmd + "a", switched('A')));
  s.type(kVorn + " history b; echo status=$?\r");
  EXPECT_TRUE(s.expect("vorn: there is no process B\r\nstatus=1\r\n<A> "));
  EXPECT_EQ(history_files(s.run_dir()).size(), 1u);
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(history_files(s.run_dir()).size(), 0u);
}

// SIGKILL cannot be caught, so the file has to survive the first run. The second run shares its
// runtime directory and must leave just one file, its own.
TEST(HistoryGone, AfterTheProgramIsKilledTheNextStartRemovesIt) {
  Session killed({.args = with_prompt({"--start-process=a"})});
  killed.start();
  ASSERT_TRUE(killed.expect("<A> "));
  ASSERT_EQ(history_files(killed.run_dir()).size(), 1u);
  killed.signal(SIGKILL);
  EXPECT_EQ(killed.wait_exit(), 128 + SIGKILL);
  EXPECT_TRUE(killed.expect_no_processes_left());
  ASSERT_EQ(history_files(killed.run_dir()).size(), 1u) << "a killed program cleans up nothing";

  Session next({.args = with_prompt({"--start-process=a"}),
                .env = {{"XDG_RUNTIME_DIR", killed.run_dir()}}});
  next.start();
  ASSERT_TRUE(next.expect("<A> "));
  auto files = history_files(killed.run_dir());
  ASSERT_EQ(files.size(), 1u) << "only the new run's own";
  // The job table's directory name carries the process id between dashes. A count of one alone
  // would not tell the new file from the old one.
  EXPECT_NE(files[0].parent_path().string().find("-" + std::to_string(next.pid()) + "-"),
            std::string::npos);
}

TEST(HistoryOfASession, ComesFromAnyTerminalWhileItIsDetached) {
  Session first({.args = with_prompt({"--session=kept", "--history=2K", "--start-process=a"})});
  first.start();
  ASSERT_TRUE(first.expect("<A> "));
  first.type("seq 1 3000; echo done\r");
  std::string shown = first.read_until("\r\ndone\r\n<A> ");
  // Detaching ends this terminal's program with status 0 while the session and its process A go
  // on, which the requests below depend on.
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);

  Options outside = {.args = {"history", "--session=kept", "a"},
                     .env = {{"XDG_RUNTIME_DIR", first.run_dir()}},
                     .no_terminal = true};
  Session kept(outside);
  kept.start();
  EXPECT_EQ(kept.wait_exit(), 0);
  // 2K is 2048 bytes, and the output of `seq 1 3000` is far longer, so the subtraction cannot wrap
  // below zero.
  EXPECT_TRUE(kept.stdout_text() == shown.substr(shown.size() - 2048))
      << escape(kept.stdout_text().substr(0, 100));

  // The option and its value are separate arguments here, joined by "=" above. B was never
  // created, so the status is 1 and standard output stays empty.
  outside.args = {"history", "--session", "kept", "b"};
  Session none(outside);
  none.start();
  EXPECT_EQ(none.wait_exit(), 1);
  EXPECT_EQ(none.stdout_text(), "");

  // Attaching again is how the test ends the session: quitting from here stops A and removes its
  // history.
  Session back({.args = {"attach", "kept"}, .env = {{"XDG_RUNTIME_DIR", first.run_dir()}}});
  back.start();
  ASSERT_TRUE(back.expect(switched('A', 'b', true)));
  back.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(back.wait_exit(), 0);
  EXPECT_TRUE(back.expect_no_processes_left());
  EXPECT_EQ(history_files(first.run_dir()).size(), 0u);
}

// Under a file-size limit too small for any history (its signal ignored, as
// a shell can leave it): a run that keeps none takes no room and has nothing
// to say; one that keeps some says once, in plain words, that it cannot. The
// process is still there for `vorn history`, which says why it has none.
struct Limited {
  const char* name;
  const char* option;
  const char* said;     // "" for nothing said
  const char* history;  // what `vorn history a` says
};

class HistoryUnderASizeLimit : public testing::TestWithParam<Limited> {};

TEST_P(HistoryUnderASizeLimit, KeepsNoneQuietlyOrSaysWhyOnce) {
  const Limited& l = GetParam();
  Session s({.args = {"-c", "ulimit -f 2; trap '' XFSZ; exec \"$0\" \"$@\"", VORN_BINARY,
                      "--start-process=a", l.option, "--begin-prompt=<", "--end-prompt=> "},
             .program = "/bin/sh"});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("seq 1 3000\r");
  ASSERT_TRUE(s.expect("\r\n3000\r\n<A> "));
  s.type("seq 1 3\r");
  ASSERT_TRUE(s.expect("\r\n3\r\n<A> "));
  const std::string& shown = s.output();
  if (l.said[0] == 0) {
    EXPECT_EQ(shown.find("[Can't keep"), std::string::npos) << escape(shown.substr(0, 300));
    auto files = history_files(s.run_dir());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::file_size(files[0]), 0u) << "a history of nothing takes no room";
  } else {
    size_t first = shown.find(msg(l.said));
    ASSERT_NE(first, std::string::npos) << escape(shown.substr(0, 400));
    EXPECT_EQ(shown.find("[Can't keep", first + msg(l.said).size()), std::string::npos)
        << "said more than once";
  }
  s.type(kVorn + " history a; echo status=$?\r");
  EXPECT_TRUE(s.expect("\r\n" + std::string(l.history) + "\r\nstatus=1\r\n<A> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryUnderASizeLimit,
    testing::Values(Limited{"none_kept", "--history=0", "",
                            "vorn: process A keeps no history (--history=0)"},
                    Limited{"none_kept_negated", "--no-history", "",
                            "vorn: process A keeps no history (--history=0)"},
                    Limited{"some_kept", "--history=1M",
                            "[Can't keep the history of process A: File too large]",
                            "vorn: process A keeps no history (File too large)"}),
    [](const testing::TestParamInfo<Limited>& info) { return std::string(info.param.name); });

// A history that stops growing on a full disk keeps what it held, and
// `vorn history` shows it and says why it holds no more. The disk is a small
// file system of a mount namespace of the run's own.
TEST(HistoryUnderAFullDisk, KeepsWhatItHeldAndSaysWhyItStopped) {
  const std::string mount = "mount -t tmpfs -o size=256k,mode=0700 none \"$XDG_RUNTIME_DIR\"";
  Session s({.args = {"-Urm", "/bin/sh", "-c", mount + " && exec \"$0\" \"$@\"", VORN_BINARY,
                      "--start-process=a", "--history=1M", "--begin-prompt=<", "--end-prompt=> "},
             .program = "/usr/bin/unshare"});
  if (std::system(("XDG_RUNTIME_DIR=" + s.run_dir() + " unshare -Urm sh -c '" + mount +
                   "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no mount namespace to be had";
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("seq 1 100000\r");
  ASSERT_TRUE(s.expect(msg("[Can't keep the history of process A: No space left on device]")));
  ASSERT_TRUE(s.expect("\r\n100000\r\n<A> "));
  s.type(kVorn + " history a > kept 2> said; echo status=$?\r");
  ASSERT_TRUE(s.expect("status=1\r\n<A> "));
  EXPECT_EQ(s.read_file("said"),
            "vorn: the history of process A stopped growing (No space left on device);"
            " this is what it kept\n");
  std::string kept = s.read_file("kept");
  size_t from = kept.find("seq 1 100000\r\n");
  ASSERT_NE(from, std::string::npos) << escape(kept.substr(0, 200));
  EXPECT_GT(kept.size(), 100000u);
  std::string lines = kept.substr(from + 14);
  for (long n = 1, at = 0; at < static_cast<long>(lines.size()) - 8; ++n) {
    std::string line = std::to_string(n) + "\r\n";
    ASSERT_EQ(lines.compare(at, line.size(), line), 0) << "line " << n;
    at += static_cast<long>(line.size());
  }
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

struct Refused {
  const char* name;
  std::vector<std::string> options;  // of the run
  const char* args;                  // after "vorn history"
  const char* said;
  int status;
};

class HistoryRefused : public testing::TestWithParam<Refused> {};

TEST_P(HistoryRefused, InsideARunSaysWhyInOneLine) {
  const Refused& r = GetParam();
  std::vector<std::string> args = r.options;
  args.push_back("--start-process=a");
  Session s({.args = with_prompt(args)});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  // The row's text goes into the shell line unquoted, so its quotes and redirections take effect:
  // '!' reaches the program as a bare exclamation mark. Joining standard error to standard output
  // still leaves both on the terminal.
  s.type(kVorn + " history " + r.args + " 2>&1; echo status=$?\r");
  EXPECT_TRUE(s.expect("\r\n" + std::string(r.said) + "\r\nstatus=" + std::to_string(r.status) +
                       "\r\n<A> "));
}

// Status 1 means the request was understood but could not be met; status 2 goes with the usage
// line, for a wrong number of arguments.
INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryRefused,
    testing::Values(
        Refused{"no_such_process", {}, "q", "vorn: there is no process Q", 1},
        Refused{"digit_outside_uw", {}, "3", "vorn: there is no process 3", 1},
        Refused{"two_letters", {}, "ab",
                "vorn: \"ab\" names no process: a process is named by one letter, A to Z"
                " (1 to 7 in UW mode)", 1},
        Refused{"not_a_letter", {}, "'!'",
                "vorn: \"!\" names no process: a process is named by one letter, A to Z"
                " (1 to 7 in UW mode)", 1},
        Refused{"size_zero", {"--history=0"}, "a",
                "vorn: process A keeps no history (--history=0)", 1},
        Refused{"no_history_negated", {"--no-history"}, "A",
                "vorn: process A keeps no history (--history=0)", 1},
        Refused{"no_such_session", {}, "--session=nowhere a",
                "vorn: there is no session nowhere (vorn sessions lists them)", 1},
        // Standard error stays the terminal; the subshell passes the status on.
        Refused{"output_full", {}, "a >/dev/full; (exit $?)",
                "vorn: cannot write the history of process A: No space left on device", 1},
        Refused{"no_letter", {}, "", "usage: vorn history [--session=NAME] LETTER", 2},
        Refused{"two_arguments", {}, "a b", "usage: vorn history [--session=NAME] LETTER", 2}),
    [](const testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

TEST(HistoryRefused, AnythingButAPrivateFileOfOursIsNotShown) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.write_file("secret", "not a history\n", 0644);
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  // Plants three impostors in A's own job table: a link to a readable file, a named pipe and a
  // copy with mode 644. Opening the pipe in the ordinary blocking way would hang, as nothing
  // writes to it, and the expected answer would not come.
  s.type("ln -s " + s.path("secret") + " $VORN_JOB/history.L; mkfifo $VORN_JOB/history.F;"
         " cp " + s.path("secret") + " $VORN_JOB/history.R; chmod 644 $VORN_JOB/history.R\r");
  ASSERT_TRUE(s.expect("\r\n<A> "));
  for (char letter : {'l', 'f', 'r'}) {
    SCOPED_TRACE(letter);
    s.type(kVorn + " history " + letter + " 2>&1; echo status=$?\r");
    // Subtracting 32 makes an ASCII letter upper case, so 'l' (108) becomes 'L' (76), the form
    // used in both the file name and the message.
    EXPECT_TRUE(s.expect("\r\nvorn: the history of process " + std::string(1, letter - 32) +
                         " is not private; it is not shown\r\nstatus=1\r\n<A> "));
  }
}

TEST(HistoryRefused, OutsideAnyRunThereIsNoVornToAsk) {
  // Standard error has its own pipe, so the last check can show that nothing reached the terminal.
  Session s({.args = {"history", "a"}, .stderr_to_pipe = true});
  s.start();
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_EQ(s.stderr_text(),
            "vorn: history works only inside a VORN process (VORN_JOB is not set);"
            " from elsewhere name a session with --session=NAME\n");
  EXPECT_EQ(s.output(), "");
}

// A process that outlived its VORN still has VORN_JOB, naming a job table
// that is gone: each request says so instead of blaming the environment.
TEST(HistoryRefused, AfterItsVornHasEndedEveryRequestSaysSo) {
  const std::string gone =
      "vorn: the VORN that ran this process has ended (the job table VORN_JOB names is gone)\n";
  for (std::vector<std::string> args : {std::vector<std::string>{"history", "a"},
                                        {"show", "VORN$X"}, {"switch", "b"},
                                        {"define", "VORN$X", "v"}}) {
    Session s({.args = args, .stderr_to_pipe = true});
    // The path needs this Session's own runtime directory, so it can be added only after
    // construction, and it must be there before start().
    s.options().env.push_back({"VORN_JOB", s.run_dir() + "/vorn/job-4026531836-1-1-gone"});
    s.start();
    EXPECT_EQ(s.wait_exit(), 1) << describe(args);
    EXPECT_EQ(s.stderr_text(), gone) << describe(args);
  }
}

// The job table removed from under a running VORN (`rm -rf "$VORN_JOB"`):
// requests say so, not that the VORN has ended, and the histories it holds
// open are still shown by the view key and to `vorn history --session`.
TEST(HistoryRefused, WhenTheJobTableIsRemovedTheVornStillShowsWhatItKeeps) {
  Session s({.args = with_prompt({"--session=unlisted", "--start-process=a"})});
  s.write_file("pager.sh", "#!/bin/sh\ncat > " + s.path("given") + "\n", 0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("echo kept-before; rm -r \"$VORN_JOB\"\r");
  ASSERT_TRUE(s.expect("kept-before\r\n<A> "));
  const std::string removed =
      "vorn: the job table of the VORN that runs this process was removed (VORN_JOB names"
      " nothing); requests cannot reach it";
  for (const char* request : {"history a", "switch b", "show VORN$X"}) {
    SCOPED_TRACE(request);
    s.type(kVorn + " " + request + " 2>&1; echo status=$?\r");
    EXPECT_TRUE(s.expect("\r\n" + removed + "\r\nstatus=1\r\n<A> "));
  }
  s.type(kVorn + " history --session=unlisted a | grep -c ^kept-before\r");
  EXPECT_TRUE(s.expect("\r\n1\r\n<A> "));
  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.expect(switched('A')));
  EXPECT_NE(s.read_file("given").find("kept-before\r\n"), std::string::npos)
      << escape(s.read_file("given"));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

struct BadSize {
  const char* name;
  const char* option;
};

class HistorySizeRejected : public testing::TestWithParam<BadSize> {};

TEST_P(HistorySizeRejected, IsARejectedCommandLine) {
  Session s({.args = {GetParam().option}, .stderr_to_pipe = true});
  s.start();
  EXPECT_EQ(s.wait_exit(), 2);
  // Only the opening words are compared, which lets one check serve every bad value. Status 2
  // marks a bad command line, as it does for the usage errors above.
  EXPECT_NE(s.stderr_text().find("vorn: invalid history size"), std::string::npos)
      << s.stderr_text();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistorySizeRejected,
    testing::Values(BadSize{"unknown_suffix", "--history=2G"}, BadSize{"empty", "--history="},
                    BadSize{"negative", "--history=-1"}, BadSize{"trailing", "--history=2MB"},
                    BadSize{"too_big", "--history=1025M"}, BadSize{"words", "/HISTORY=lots"}),
    [](const testing::TestParamInfo<BadSize>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
