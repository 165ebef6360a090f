// The command line as a whole: --help and --version are options like any
// other, and the character codes take decimal numbers only.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Runs the program under test in a Session and checks how it reads its arguments and an options
// file. Two parameterized suites cover lines refused with status 2 and lines where "--help" or
// "--version" is another option's value. The remaining tests write the options file through
// write_options, which has to happen before start(). A Session is set up first, then started, and
// its output and exit status are read afterwards.
struct RejectedCase {
  std::vector<std::string> args;
  std::string named;  // the argument the one line names
};

void PrintTo(const RejectedCase& c, std::ostream* os) { *os << describe(c.args); }

class RejectedLine : public testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedLine, StatusTwoAndOneLineNamingTheArgument) {
  Session s({.args = GetParam().args, .stderr_to_pipe = true});
  TermState before = s.tty_state();
  s.start();
  EXPECT_EQ(s.wait_exit(), 2);
  const std::string& err = s.stderr_text();
  EXPECT_NE(err.find("'" + GetParam().named + "'"), std::string::npos) << err;
  // Needed before the next check: on an empty string find() gives npos and size() - 1 wraps to the
  // same value, so silence would pass as one line.
  ASSERT_FALSE(err.empty());
  // The first newline must also be the last character.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << escape(err);
  EXPECT_EQ(s.output(), "") << "no help, no banner, nothing on the terminal";
  EXPECT_TRUE(same_state(before, s.tty_state()));
}

// "--help" and "--version" stand on either side of the bad argument, so neither may act before the
// whole line is checked. A value given as a separate word is named alone, as "8x" is.
INSTANTIATE_TEST_SUITE_P(
    Lines, RejectedLine,
    testing::Values(RejectedCase{{"--bogus", "--help"}, "--bogus"},
                    RejectedCase{{"--help", "--bogus"}, "--bogus"},
                    RejectedCase{{"--version", "--uw=1"}, "--uw=1"},
                    RejectedCase{{"--help", "--command-character=abc"}, "--command-character=abc"},
                    RejectedCase{{"--command-character=abc"}, "--command-character=abc"},
                    RejectedCase{{"--delete-character=x"}, "--delete-character=x"},
                    RejectedCase{{"--delete-character", "8x"}, "8x"},
                    RejectedCase{{"/COMMAND_CHARACTER=C"}, "/COMMAND_CHARACTER=C"},
                    RejectedCase{{"--history=lots", "--version"}, "lots"},
                    RejectedCase{{"--help", "--session=../up"}, "../up"}));

struct ValueCase {
  std::vector<std::string> args;
  std::string shown;  // what the new subprocess shows with that value
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << describe(c.args); }

class InformationAsValue : public testing::TestWithParam<ValueCase> {};

TEST_P(InformationAsValue, IsTakenAsTheValueAndTheProgramRuns) {
  std::vector<std::string> args = GetParam().args;
  args.push_back("--start-process=a");
  Session s({.args = args});
  s.start();
  ASSERT_TRUE(s.expect(kBanner));
  EXPECT_TRUE(s.expect(GetParam().shown));
  s.signal(SIGTERM);
  // A run ended by a signal reports 128 plus its number, 143 for SIGTERM.
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
  EXPECT_TRUE(s.expect(kClosing));
}

// In the second case the prompt is "--version", the letter A and "> ", giving "--versionA> ".
INSTANTIATE_TEST_SUITE_P(
    Values, InformationAsValue,
    testing::Values(ValueCase{{"--auto-stuff-string", "--help", "--begin-prompt=<",
                               "--end-prompt=> "},
                              ": --help: not found\r\n<A> "},
                    ValueCase{{"--begin-prompt", "--version", "--end-prompt=> "},
                              "--versionA> "}));

// The options file in the test's home directory.
void write_options(const Session& s, const std::string& text) {
  std::filesystem::create_directories(s.home() + "/.config/vorn");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // caller goes on.
  std::ofstream(s.home() + "/.config/vorn/options") << text;
}

TEST(OptionsFile, GivesDefaultsTheCommandLineOverrides) {
  Session s({.args = {"--start-process=a", "--end-prompt=] "}});
  write_options(s, "# prompts\n--begin-prompt=[\n--end-prompt=>\n");
  s.start();
  ASSERT_TRUE(s.expect(kBanner));
  // "[" comes from the file and "] " from the command line, which beats the file's ">".
  EXPECT_TRUE(s.expect("[A] "));
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
}

TEST(OptionsFile, ABadLineRefusesTheRunNamingFileAndLine) {
  Session s({.args = {"--start-process=a"}, .stderr_to_pipe = true});
  write_options(s, "--run-on\n\n--fast\n");
  TermState before = s.tty_state();
  s.start();
  EXPECT_EQ(s.wait_exit(), 2);
  EXPECT_EQ(s.stderr_text(), "vorn: ~/.config/vorn/options:3: unknown option --fast\n");
  EXPECT_EQ(s.output(), "");
  EXPECT_TRUE(same_state(before, s.tty_state()));
}

TEST(OptionsFile, HelperCommandsDoNotReadIt) {
  Session s({.args = {"sessions"}, .stderr_to_pipe = true});
  // The same unknown option that stops a normal run; reading it here would put "options" in the
  // error text.
  write_options(s, "--fast\n");
  s.start();
  s.wait_exit();
  EXPECT_EQ(s.stderr_text().find("options"), std::string::npos) << s.stderr_text();
}

}  // namespace
}  // namespace e2e
