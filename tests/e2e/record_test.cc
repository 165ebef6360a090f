// Keystroke recording and playback with real shells: the record file's bytes
// for typed keys and pauses, pauses played back at each gear, the keyboard
// locked and not, broken files, recording while playing back, the record
// file's protection and its write errors, and a recorded session played back
// without pauses in a new run that must leave the same log files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kEnded = msg("[Vorn: playback ended]");

// A record file read back: the keystrokes, and before which of them (by
// index into keys) a pause of how many tenths was marked.
struct Recording {
  std::string keys;
  std::vector<std::pair<size_t, long>> pauses;
};

Recording decode(const std::string& file) {
  Recording r;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file[i] != '\\') {
      r.keys += file[i];
    } else if (i + 1 < file.size() && file[i + 1] == '\\') {
      r.keys += '\\';
      ++i;
    } else {
      size_t end = file.find('\n', i);
      if (end == std::string::npos) break;
      r.pauses.emplace_back(r.keys.size(), std::stol(file.substr(i + 1, end - i - 1)));
      i = end;
    }
  }
  return r;
}

// The pause marked before keys[index], or -1 when there is none.
long pause_before(const Recording& r, size_t index) {
  for (const auto& [at, tenths] : r.pauses)
    if (at == index) return tenths;
  return -1;
}

// Quits through the keys, with processes alive.
void quit(Session& s) {
  s.type(kCmd + ctl('z'));
  ASSERT_TRUE(s.expect("(y or n)?]"));
  s.type("y");
  EXPECT_EQ(s.wait_exit(), 0);
}

const std::string kQuitKeys = kCmd + ctl('z') + "y";

TEST(Recording, TypedKeysWithTheirPauses) {
  Session s({.args = with_prompt({"--start-process=a", "--record"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("echo a\\b\r");
  ASSERT_TRUE(s.expect("ab\r\n<A> "));  // the shell takes the backslash
  s.type("sleep 1\r");
  ASSERT_TRUE(s.expect("sleep 1\r\n<A> "));
  s.type(kCmd + "?");
  ASSERT_TRUE(s.expect("[Processes: Ab*]"));
  quit(s);

  std::string file = s.read_file("VORN.RECORD");
  Recording r = decode(file);
  const std::string typed = "echo a\\b\rsleep 1\r";
  EXPECT_EQ(r.keys, typed + kCmd + "?" + kQuitKeys) << escape(file);
  // Keys typed at once carry no pause between them; a backslash is doubled.
  EXPECT_NE(file.find("echo a\\\\b\r"), std::string::npos) << escape(file);
  EXPECT_NE(file.find("sleep 1\r"), std::string::npos) << escape(file);
  // The command character came after the second that sleep took.
  long slept = pause_before(r, typed.size());
  EXPECT_GE(slept, 10) << escape(file);
  EXPECT_LE(slept, 100) << escape(file);
  for (const auto& [at, tenths] : r.pauses) EXPECT_GE(tenths, 3) << "before key " << at;

  struct stat st {};
  ASSERT_EQ(stat(s.path("VORN.RECORD").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a record of keys is the user's alone";
}

// The line typed at command mode is recorded key by key, the erased
// characters too, and the keys typed after its Return reach the shell.
TEST(Recording, ACommandModeLineKeyByKey) {
  Session s({.args = with_prompt({"--start-process=a", "--record"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + "+");
  ASSERT_TRUE(s.expect("\r\nCmd>"));
  s.type("P3\x7f" "4\\00\r" "echo af''ter\r");
  ASSERT_TRUE(s.expect("P4\\00[Setting save print to (4)"));
  ASSERT_TRUE(s.expect("after\r\n<A> "));
  quit(s);
  std::string file = s.read_file("VORN.RECORD");
  EXPECT_EQ(decode(file).keys, kCmd + "+P3\x7f" "4\\00\recho af''ter\r" + kQuitKeys)
      << escape(file);
  EXPECT_NE(file.find("P3\x7f" "4\\\\00\r"), std::string::npos) << escape(file);
}

struct GearCase {
  std::string gear;
  int tenths;       // the recorded pause
  long at_least_ms;
  long below_ms;    // also allows for start-up on a loaded machine
};

void PrintTo(const GearCase& c, std::ostream* os) { *os << c.gear; }

class PauseAtGear : public testing::TestWithParam<GearCase> {};

TEST_P(PauseAtGear, LastsTheRecordedTimeOverTheGear) {
  const GearCase& c = GetParam();
  Session s({.args = {"--playback=pause.rec", "--gear=" + c.gear}});
  s.write_file("pause.rec", "\\" + std::to_string(c.tenths) + "\n");
  auto before = Clock::now();
  s.start();
  ASSERT_TRUE(s.expect(kEnded, milliseconds(c.below_ms + 5000)));
  long took =
      std::chrono::duration_cast<milliseconds>(Clock::now() - before).count();
  EXPECT_GE(took, c.at_least_ms);
  EXPECT_LT(took, c.below_ms);
  s.type(ctl('z'));  // no process: a command key by itself
  EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Gears, PauseAtGear,
                         testing::Values(GearCase{"1", 30, 3000, 9000},
                                         GearCase{"4", 40, 1000, 3500},
                                         GearCase{"0.5", 10, 2000, 9000},
                                         GearCase{"infinite", 6000, 0, 10000}));

// Keys typed while a pause plays: with --lock they are dropped and the
// playback goes on; without, they are handled at once and end the playback
// once the pause is over. Afterwards the keyboard works as usual. (The
// quotes keep a command's output apart from its echo.)
TEST(Playback, LockedAndUnlocked) {
  for (bool locked : {true, false}) {
    SCOPED_TRACE(locked ? "locked" : "not locked");
    std::vector<std::string> args = {"--start-process=a", "--playback=keys.rec"};
    if (locked) args.push_back("--lock");
    Session s({.args = with_prompt(args)});
    s.write_file("keys.rec", "\\40\necho pla''yed\r");
    s.start();
    ASSERT_TRUE(s.expect_taken());
    s.type("echo ty''ped\r");  // read once playback runs, in its pause
    if (!locked) {
      ASSERT_TRUE(s.expect("typed\r\n<A> "));
    }
    ASSERT_TRUE(s.expect(kEnded, milliseconds(15000)));
    s.type("echo af''ter\r");
    ASSERT_TRUE(s.expect("after\r\n<A> "));
    quit(s);
    EXPECT_EQ(s.output().find(locked ? "typed" : "played"), std::string::npos)
        << escape(s.output());
    if (locked) {
      EXPECT_NE(s.output().find("played\r\n"), std::string::npos);
    }
  }
}

// What comes before a broken or cut-off item is played; the rest is not.
TEST(Playback, BrokenItemsEndIt) {
  struct Case {
    std::string file;
    std::string line;  // what the shell then prints (the quotes keep it apart from the echo)
  };
  const Case cases[] = {
      {"echo o''ne\\", "one"},
      {"echo t''wo\\12", "two"},
      {"echo th''r\\\nee\\" + std::string(78, '0') + "1\n3", "three3"},  // a mark of 79
      {"echo fo''ur\\" + std::string(79, '0') + "1\n4", "four"},          // a mark of 80
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(escape(c.file));
    Session s({.args = with_prompt({"--start-process=a", "--playback=keys.rec"})});
    s.write_file("keys.rec", c.file);
    s.start();
    ASSERT_TRUE(s.expect(kEnded));
    s.type("\r");
    ASSERT_TRUE(s.expect(c.line + "\r\n<A> "));
    quit(s);
  }
}

// Bytes that never wait (command keys with no process) at full speed: the
// loop still reads keys and takes signals between them. /dev/zero is a
// playback file of endless NULs.
TEST(Playback, EndlessFileStillLetsKeysAndSignalsIn) {
  {
    Session s({.args = {"--playback=/dev/zero"}});
    s.start();
    ASSERT_TRUE(s.expect("\x07\x07\x07"));
    s.type("\x7f");  // DEL: a key that does nothing, and ends the playback
    ASSERT_TRUE(s.expect(kEnded));
    s.type(ctl('z'));
    EXPECT_EQ(s.wait_exit(), 0);
  }
  {
    Session s({.args = {"--playback=/dev/zero", "--lock"}});
    s.start();
    ASSERT_TRUE(s.expect("\x07\x07\x07"));
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
    EXPECT_NE(s.output().find(kClosing), std::string::npos);
  }
}

TEST(Playback, ADirectoryCannotBeReadAndEndsIt) {
  Session s({.args = {"--playback=."}});
  s.start();
  ASSERT_TRUE(s.expect(kEnded));
  s.type(ctl('z'));
  EXPECT_EQ(s.wait_exit(), 0);
}

// The played-back keys are recorded again, followed by those typed after.
TEST(Playback, WhileRecording) {
  Session s({.args = with_prompt({"--start-process=a", "--playback=keys.rec",
                                  "--record=again.rec"})});
  s.write_file("keys.rec", "echo r\\\\ec\r");
  s.start();
  ASSERT_TRUE(s.expect(kEnded));
  s.type("echo mo''re\r");
  ASSERT_TRUE(s.expect("more\r\n<A> "));
  EXPECT_NE(s.output().find("rec\r\n"), std::string::npos) << escape(s.output());
  quit(s);
  EXPECT_EQ(decode(s.read_file("again.rec")).keys,
            "echo r\\ec\recho mo''re\r" + kQuitKeys);
  EXPECT_EQ(s.read_file("keys.rec"), "echo r\\\\ec\r");
}

// Both options default to VORN.RECORD: the old recording plays, the new
// one takes its place.
TEST(Playback, FromTheFileItRecordsInto) {
  Session s({.args = with_prompt({"--start-process=a", "--playback", "--record"})});
  s.write_file("VORN.RECORD", "echo sa''me\r");
  s.start();
  ASSERT_TRUE(s.expect(kEnded));
  s.type("echo mo''re\r");
  ASSERT_TRUE(s.expect("more\r\n<A> "));
  EXPECT_NE(s.output().find("same\r\n"), std::string::npos) << escape(s.output());
  quit(s);
  EXPECT_EQ(decode(s.read_file("VORN.RECORD")).keys,
            "echo sa''me\recho mo''re\r" + kQuitKeys);
}

// The record file is made new: a link in its place is replaced, not
// written through, and a file readable by others becomes the user's alone.
TEST(Recording, TheFileIsMadeNewForTheUserAlone) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link" : "a readable file");
    Session s({.args = with_prompt({"--start-process=a", "--record=keys.rec"})});
    s.write_file("target", "keep", 0644);
    if (link)
      ASSERT_EQ(symlink(s.path("target").c_str(), s.path("keys.rec").c_str()), 0);
    else
      s.write_file("keys.rec", "old", 0644);
    s.start();
    ASSERT_TRUE(s.expect("<A> "));
    quit(s);
    EXPECT_EQ(s.read_file("target"), "keep");
    EXPECT_EQ(decode(s.read_file("keys.rec")).keys, kQuitKeys);
    struct stat st {};
    ASSERT_EQ(lstat(s.path("keys.rec").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

// A record file that stops taking bytes (here: past the file-size limit)
// stops the recording with one notice; the program goes on.
TEST(Recording, AWriteErrorIsToldOnceAndTheProgramGoesOn) {
  Session s({.args = {"-c", "ulimit -f 1 && exec \"$0\" \"$@\"", VORN_BINARY,
                      "--playback=dels.rec", "--record=big.rec", "--gear=infinite"},
             .program = "/bin/sh"});
  s.write_file("dels.rec", std::string(5000, '\x7f'));  // with no process, keys that do nothing
  s.start();
  const std::string notice = msg("[Vorn: recording stopped: big.rec cannot be written]");
  ASSERT_TRUE(s.expect(notice));
  ASSERT_TRUE(s.expect(kEnded));
  s.type(ctl('z'));
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.output().find(notice, s.output().find(notice) + 1), std::string::npos);
  std::string file = s.read_file("big.rec");
  EXPECT_GT(file.size(), 0u);
  EXPECT_LT(file.size(), 5000u);
  EXPECT_EQ(file, std::string(file.size(), '\x7f'));
}

// Polls until the working directory's `name` holds `text`, output flowing meanwhile.
testing::AssertionResult file_becomes(Session& s, const std::string& name, const std::string& text) {
  auto until = Clock::now() + kDeadline;
  while (s.read_file(name) != text) {
    if (Clock::now() >= until)
      return testing::AssertionFailure()
             << name << " holds \"" << escape(s.read_file(name)) << "\", not \"" << escape(text)
             << "\"";
    (void)s.expect("\x01 never printed", milliseconds(50));
  }
  return testing::AssertionSuccess();
}

// A user's round trip: a session that switches processes and runs commands,
// recorded, then played back without pauses in a new run; both runs leave
// the same log files. The shells' terminals do not echo (they take the
// user's settings, echo off here), because a playback without pauses types
// ahead of the prompts and echo would mix the two in another order.
TEST(RoundTrip, PlayedBackSessionLeavesTheSameLogs) {
  const std::vector<std::string> common = {"--start-process=a,b", "--log"};
  auto quiet = [](Session& s) {
    TermState t = s.tty_state();
    t.modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    s.set_tty_state(t);
  };

  std::string record, log_a, log_b;
  {
    std::vector<std::string> args = common;
    args.push_back("--record");
    Session s({.args = with_prompt(args)});
    quiet(s);
    s.start();
    ASSERT_TRUE(s.expect("<B> "));
    s.type("echo one\r");
    ASSERT_TRUE(s.expect("one\r\n<B> "));
    s.type(kCmd + "a");
    ASSERT_TRUE(s.expect(switched('A')));
    s.type("echo two; echo 2\r");
    ASSERT_TRUE(s.expect("two\r\n2\r\n<A> "));
    s.type(kCmd + "+");
    ASSERT_TRUE(s.expect("Cmd>"));
    s.type("P200\r");
    ASSERT_TRUE(s.expect("[Setting save print to (200)"));
    s.type(kCmd + "b");
    ASSERT_TRUE(s.expect(switched('B')));
    s.type("echo three\r");
    ASSERT_TRUE(s.expect("three\r\n<B> "));
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
    record = s.read_file("VORN.RECORD");
    log_a = s.read_file("VORNA.LOG");
    log_b = s.read_file("VORNB.LOG");
  }
  ASSERT_EQ(decode(record).keys, "echo one\r" + kCmd + "a" + "echo two; echo 2\r" + kCmd +
                                     "+P200\r" + kCmd + "b" + "echo three\r");
  ASSERT_EQ(log_a, "<A> two\r\n2\r\n<A> ");
  ASSERT_EQ(log_b, "<B> one\r\n<B> three\r\n<B> ");

  std::vector<std::string> args = common;
  args.insert(args.end(), {"--playback", "--gear=infinite", "--record=again.rec"});
  Session s({.args = with_prompt(args)});
  quiet(s);
  s.write_file("VORN.RECORD", record);
  s.start();
  ASSERT_TRUE(s.expect(kEnded));
  EXPECT_TRUE(file_becomes(s, "VORNA.LOG", log_a));
  EXPECT_TRUE(file_becomes(s, "VORNB.LOG", log_b));
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
  EXPECT_EQ(s.read_file("VORNA.LOG"), log_a);
  EXPECT_EQ(s.read_file("VORNB.LOG"), log_b);
  EXPECT_EQ(decode(s.read_file("again.rec")).keys, decode(record).keys);
}

// A FIFO to play back from, with no writer yet: the run waits for one and
// meanwhile still answers its keys and ends on SIGTERM, with the terminal as
// it was; a writer that comes is played back.
TEST(Playback, FromAFifoWithNoWriterTheRunCanStillEnd) {
  for (const char* how : {"SIGTERM", "quit keys", "a writer"}) {
    SCOPED_TRACE(how);
    Session s({.args = with_prompt({"--start-process=a", "--playback=keys"})});
    s.make_fifo("keys");
    TermState before = s.tty_state();
    s.start();
    ASSERT_TRUE(s.expect("<A> "));
    if (std::string(how) == "SIGTERM") {
      s.signal(SIGTERM);
      EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
    } else if (std::string(how) == "quit keys") {
      s.type(kCmd + ctl('z') + "y");
      EXPECT_EQ(s.wait_exit(), 0);
    } else {
      int fd = open(s.path("keys").c_str(), O_WRONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const std::string keys = "echo pla''yed\r";
      EXPECT_EQ(write(fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
      close(fd);
      // Told once the writer has gone: before, between or after what the
      // shell answers, as the two race.
      EXPECT_TRUE(s.expect("played\r\n"));
      EXPECT_TRUE(s.wait_until([&] { return s.output().find(kEnded) != std::string::npos; }));
      quit(s);
    }
    EXPECT_TRUE(s.output().ends_with(kClosing));
    EXPECT_TRUE(same_state(before, s.tty_state()));
  }
}

}  // namespace
}  // namespace e2e
