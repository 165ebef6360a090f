// The helper commands of the binary as one table: each one's --help, its
// refusal of a line of the wrong shape, and its exit status when what it
// prints cannot be written; and the help of the VORN verb, which the shell
// completion reads the commands from, naming each of them.
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

const std::string kSessionUsage =
    "usage: vorn sessions [--names]  list your sessions (--names: only the names)\n"
    "       vorn attach [NAME]       give this terminal to session NAME\n"
    "       vorn end NAME            end session NAME, attached or not\n"
    "       vorn upgrade [NAME]      move session NAME (default: every one) to this program\n";

struct Command {
  std::string name;
  std::string usage;                  // what --help prints
  std::vector<std::string> bad_line;  // arguments of the wrong shape
};
void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

const std::vector<Command> kCommands = {
    {"history", "usage: vorn history [--session=NAME] LETTER\n", {"history"}},
    {"broadcast", "usage: vorn broadcast [--device=DEV] TEXT\n", {"broadcast"}},
    {"define", "usage: vorn define NAME VALUE\n", {"define", "VORN$X"}},
    {"deassign", "usage: vorn deassign NAME\n", {"deassign"}},
    {"show", "usage: vorn show NAME\n", {"show", "VORN$X", "more"}},
    {"switch", "usage: vorn switch LETTER [TEXT]\n", {"switch"}},
    {"sessions", kSessionUsage, {"sessions", "--name"}},
    {"attach", kSessionUsage, {"attach", "one", "two"}},
    {"end", kSessionUsage, {"end"}},
    {"upgrade", kSessionUsage, {"upgrade", "one", "two"}},
};

// `vorn ARGS` with no terminal, its standard output a pipe, or /dev/full.
struct Ran {
  int status;
  std::string out;
  std::string err;
};
Ran run(std::vector<std::string> args, bool to_full_device = false) {
  Options options{.args = args, .no_terminal = true};
  if (to_full_device) {
    options.program = "/bin/sh";
    options.args = {"-c", "exec \"$0\" \"$@\" >/dev/full", VORN_BINARY};
    options.args.insert(options.args.end(), args.begin(), args.end());
  }
  Session s(std::move(options));
  s.start();
  int status = s.wait_exit();
  return {status, s.stdout_text(), s.stderr_text()};
}

const std::string kCannotWrite = "vorn: cannot write to standard output: No space left on device\n";

class HelperCommand : public testing::TestWithParam<Command> {};

TEST_P(HelperCommand, HelpUsageAndAFailedWriteAreAsForEveryCommand) {
  const Command& c = GetParam();
  Ran help = run({c.name, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, c.usage);
  EXPECT_EQ(help.err, "");

  Ran bad = run(c.bad_line);
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, c.usage);

  Ran full = run({c.name, "--help"}, true);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, kCannotWrite);

  Ran listed = run({"--help"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_NE(listed.out.find("vorn " + c.name + " "), std::string::npos) << listed.out;
}

INSTANTIATE_TEST_SUITE_P(All, HelperCommand, testing::ValuesIn(kCommands),
                         [](const testing::TestParamInfo<Command>& p) { return p.param.name; });

// What a command found and could not print is a failure, not a success.
TEST(HelperCommand, ASessionListThatCannotBeWrittenFails) {
  Ran full = run({"sessions"}, true);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, kCannotWrite);
}

}  // namespace
}  // namespace e2e
