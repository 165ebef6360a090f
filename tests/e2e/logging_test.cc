// Log files checked byte for byte: the keys that switch logging on, pause,
// resume and close it, and the option that logs every process from its start.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Runs `command` in the current shell and waits for its output and prompt.
void run(Session& s, const std::string& command, const std::string& result, char letter = 'A') {
  s.type(command + "\r");
  ASSERT_TRUE(s.expect("\r\n" + result + "\r\n<" + std::string(1, letter) + "> "));
}

TEST(LoggingKeys, OnPausedResumedClosedAndNew) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  const std::string on = msg("[Logging enabled output from process A]");
  const std::string off = msg("[Logging disabled output from process A]");

  s.type(kCmd + ctl('l'));
  EXPECT_EQ(s.read_until(kCeoln), on);
  run(s, "echo one", "one");
  s.type(kCmd + ctl('l'));
  EXPECT_EQ(s.read_until(kCeoln), off);
  run(s, "echo two", "two");
  s.type(kCmd + ctl('l'));
  EXPECT_EQ(s.read_until(kCeoln), on);
  run(s, "echo three", "three");
  s.type(kCmd + ctl('e'));
  EXPECT_EQ(s.read_until(kCeoln), off);
  run(s, "echo gap", "gap");
  // One file, without what came while logging was paused.
  EXPECT_EQ(s.read_file("VORNA.LOG"), "echo one\r\none\r\n<A> echo three\r\nthree\r\n<A> ");
  struct stat st {};
  ASSERT_EQ(stat(s.path("VORNA.LOG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u) << "a log is the user's alone";

  // After closing, logging again starts a new file in its place.
  s.type(kCmd + ctl('e'));
  EXPECT_EQ(s.read_until(kCeoln), on);
  run(s, "echo four", "four");
  EXPECT_EQ(s.read_file("VORNA.LOG"), "echo four\r\nfour\r\n<A> ");
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.read_file("VORNA.LOG"), "echo four\r\nfour\r\n<A> ");
}

TEST(LoggingKeys, WithNoProcessSetTheDefaultModeToBuffer) {
  Session s({.args = with_prompt({"--default-output-flag=p"})});
  s.start();
  ASSERT_TRUE(s.expect("information\r\n"));
  ASSERT_TRUE(s.expect_taken());
  s.type(ctl('l') + ctl('n') + "a");
  EXPECT_TRUE(s.expect(started('A', 'b')));
  EXPECT_FALSE(s.file_exists("VORNA.LOG"));
}

struct LogOptionCase {
  std::vector<std::string> args;
  std::string file_of_b;
};

void PrintTo(const LogOptionCase& c, std::ostream* os) { *os << describe(c.args); }

class LogOption : public testing::TestWithParam<LogOptionCase> {};

TEST_P(LogOption, LogsEveryProcessFromItsStart) {
  Session s({.args = with_prompt(GetParam().args)});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  run(s, "echo hi", "hi", 'B');
  EXPECT_EQ(s.read_file(GetParam().file_of_b), "<B> echo hi\r\nhi\r\n<B> ");
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.read_file(GetParam().file_of_b), "<B> echo hi\r\nhi\r\n<B> ");
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, LogOption,
    testing::Values(LogOptionCase{{"--start-process=b", "--log"}, "VORNB.LOG"},
                    LogOptionCase{{"--start-process=b", "--log=run-"}, "run-B.LOG"},
                    LogOptionCase{{"--start-process=b", "/LOG=Mixed_"}, "Mixed_B.LOG"},
                    LogOptionCase{{"--start-process=b", "--log=" + std::string(75, 'p')},
                                  "VORNB.LOG"}));

}  // namespace
}  // namespace e2e
