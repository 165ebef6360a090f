// The command table's parser: both spellings, abbreviations, negation, lists,
// values as typed, and every kind of rejected line.
#include "startup/command_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace vorn {
namespace {

// Feeds argument lists to cli::dcl_parse and checks what the parser then answers. A line that
// should pass is judged through parsed(), which asks present and get_value about each name below
// and joins the answers into one string; a line that should be rejected is judged by its status
// and the exact text on the fake's standard error. The parse result lives inside the parser, so a
// test has to parse before it asks. The array's order is the order of the expected strings,
// whatever order was typed: "/Log=Run-" then "/NOLOCK" reads "-LOCK LOG=Run-". An entity missing
// here would go unnoticed.
const char* const kEntityNames[] = {
    "UW",           "COMMAND_CHARACTER", "BEGIN_PROMPT",      "END_PROMPT",
    "DEFAULT_OUTPUT_FLAG", "PROCESS_DEFAULT", "SWITCH_CREATE", "FLOW_CONTROL",
    "DELETE_CHARACTER", "AUTO_STUFF_STRING", "RECORD",        "PLAYBACK",
    "GEAR",         "LOCK",              "LOG",               "QUIT_ON_IDLE",
    "START_PROCESS", "OUTPUT_FLAGS",     "STUFF_STRING"};

// What the parse left, entity by entity: "NAME" when given, "NAME=v1|v2"
// with its values, "-NAME" when negated; absent entities are left out.
std::string parsed() {
  std::string out;
  for (const char* e : kEntityNames) {
    Status s = cli::present(e);
    if (s == cli::CLI_ABSENT) continue;
    if (!out.empty()) out += ' ';
    if (s == cli::CLI_NEGATED) {
      out += std::string("-") + e;
      // Skips get_value, so a negated entity shows no values: "--record=x" followed by
      // "--no-record" reads "-RECORD".
      continue;
    }
    out += e;
    const char* v = nullptr;
    // Each pass takes one more value until the status turns even. The separator is '=' once and
    // '|' afterwards, giving "START_PROCESS=a|b|c". An entity without a value makes no pass and
    // stays "RECORD", whereas an empty value makes one pass and leaves "AUTO_STUFF_STRING=".
    for (char sep = '='; cli::get_value(e, &v) & 1; sep = '|') out += sep + std::string(v);
  }
  return out;
}

struct Case {
  std::vector<std::string> args;
  std::string result;  // parsed() on success
  // Also selects the branch of the test: when it is not empty, `result` is not looked at.
  std::string error;   // the line on standard error when rejected; empty on success
};

// The longest value accepted; one more character is refused. The limit counts the value alone,
// since "--record=" before it does not use it up. It has to be defined ahead of kCases, because
// objects at namespace scope in one file are initialised in order of definition and the table
// copies it.
const std::string k254(254, 'x');

// Neighbouring rows pin down differences that are easy to lose. "--start=a,b" splits at the comma
// but "--stuff-string=echo a,b" stays whole, as does "/stuff=(x,y)" with its parentheses. "--s" is
// ambiguous among three names, "--lo" between LOCK and LOG. When the value is an argument of its
// own, a refusal quotes that argument and not the option: '28x'.
const Case kCases[] = {
    {{}, "", ""},
    {{"--uw"}, "UW", ""},
    {{"--u"}, "UW", ""},
    {{"--uw", "--no-uw"}, "-UW", ""},
    {{"--no-uw", "--uw"}, "UW", ""},
    {{"--no-q"}, "-QUIT_ON_IDLE", ""},
    {{"--gear", "2"}, "GEAR=2", ""},
    {{"--gear=2", "--ge=Infinite"}, "GEAR=Infinite", ""},
    {{"--command-character=-1"}, "COMMAND_CHARACTER=-1", ""},
    {{"--begin-prompt", "--uw"}, "BEGIN_PROMPT=--uw", ""},
    {{"--auto-stuff-string="}, "AUTO_STUFF_STRING=", ""},
    {{"--record"}, "RECORD", ""},
    {{"--record=x.rec", "--record"}, "RECORD", ""},
    {{"--record", "--record=Run.Rec"}, "RECORD=Run.Rec", ""},
    {{"--record=x", "--no-record"}, "-RECORD", ""},
    {{"--log=logs/run-"}, "LOG=logs/run-", ""},
    {{"--start=a,b", "--start-process", "c"}, "START_PROCESS=a|b|c", ""},
    {{"--output-flags=P,,b"}, "OUTPUT_FLAGS=P||b", ""},
    {{"--stuff-string=echo a,b", "--stuff-string=ls"}, "STUFF_STRING=echo a,b|ls", ""},
    {{"--stuff-string=\"q\""}, "STUFF_STRING=\"q\"", ""},
    {{"/UW"}, "UW", ""},
    {{"/nouw"}, "-UW", ""},
    {{"/Gear", "3"}, "GEAR=3", ""},
    {{"/START_PROCESS=(A,b)"}, "START_PROCESS=A|b", ""},
    {{"/sta=(\"a\",\"b,c\")"}, "START_PROCESS=a|b,c", ""},
    {{"/STUFF=\"ls -l\"", "/stuff=(x,y)"}, "STUFF_STRING=ls -l|(x,y)", ""},
    {{"/BEGIN=\"say \"\"hi\"\"\""}, "BEGIN_PROMPT=say \"hi\"", ""},
    {{"/Log=Run-", "/NOLOCK"}, "-LOCK LOG=Run-", ""},
    {{"--record=" + k254}, "RECORD=" + k254, ""},
    {{"--frob"}, "", "vorn: unknown option '--frob'\n"},
    {{"--no"}, "", "vorn: ambiguous option '--no'\n"},
    {{"--s=a"}, "", "vorn: ambiguous option '--s=a'\n"},
    {{"--lo"}, "", "vorn: ambiguous option '--lo'\n"},
    {{"--UW"}, "", "vorn: unknown option '--UW'\n"},
    {{"--no-gear"}, "", "vorn: unknown option '--no-gear'\n"},
    {{"--"}, "", "vorn: unknown option '--'\n"},
    {{"-u"}, "", "vorn: unknown option '-u'\n"},
    {{"/FROB"}, "", "vorn: unknown option '/FROB'\n"},
    {{"--uw", "extra"}, "", "vorn: unexpected argument 'extra'\n"},
    {{"--record", "x"}, "", "vorn: unexpected argument 'x'\n"},
    {{"--uw=1"}, "", "vorn: no value allowed for '--uw=1'\n"},
    {{"--no-record=x"}, "", "vorn: no value allowed for '--no-record=x'\n"},
    {{"--gear"}, "", "vorn: missing value for '--gear'\n"},
    {{"/START=(A,B"}, "", "vorn: unbalanced quotes or parentheses in '/START=(A,B'\n"},
    {{"/END=\"abc"}, "", "vorn: unbalanced quotes or parentheses in '/END=\"abc'\n"},
    {{"--record=" + k254 + "x"}, "", "vorn: value too long in '--record=" + k254 + "x'\n"},
    {{"--gear", k254 + "x"}, "", "vorn: value too long in '" + k254 + "x'\n"},
    // The two character codes take decimal numbers and nothing else.
    {{"--command-character=+28", "/DELETE=\"8\""}, "COMMAND_CHARACTER=+28 DELETE_CHARACTER=8", ""},
    {{"--delete-character=-2147483648"}, "DELETE_CHARACTER=-2147483648", ""},
    {{"--command-character=abc"}, "", "vorn: not a decimal number in '--command-character=abc'\n"},
    {{"--delete-character=x"}, "", "vorn: not a decimal number in '--delete-character=x'\n"},
    {{"--command-character", "28x"}, "", "vorn: not a decimal number in '28x'\n"},
    {{"--command-character="}, "", "vorn: not a decimal number in '--command-character='\n"},
    {{"/COMMAND=\" 28\""}, "", "vorn: not a decimal number in '/COMMAND=\" 28\"'\n"},
    {{"--delete-character=2147483648"}, "", "vorn: not a decimal number in '--delete-character=2147483648'\n"},
    // --help and --version are options like the others.
    {{"--auto-stuff-string", "--help"}, "AUTO_STUFF_STRING=--help", ""},
    {{"--uw", "--help", "--version"}, "UW", ""},
    {{"--bogus", "--help"}, "", "vorn: unknown option '--bogus'\n"},
    {{"-h", "--uw"}, "UW", ""},
    {{"--begin-prompt", "-h"}, "BEGIN_PROMPT=-h", ""},
    {{"-h", "-x"}, "", "vorn: unknown option '-x'\n"},
    {{"--version", "--gear"}, "", "vorn: missing value for '--gear'\n"},
};

TEST(CommandTable, ParsesOrRejectsEachLine) {
  for (const Case& c : kCases) {
    std::string line;
    std::vector<const char*> argv;
    for (const std::string& a : c.args) {
      line += a + " ";
      // The pointers stay valid through the parse and the questions after it, because the strings
      // belong to kCases and `c` is a reference into it.
      argv.push_back(a.c_str());
    }
    SCOPED_TRACE(line);
    // Clears the recorded output, so the comparisons below see only what this line printed.
    fake::reset();
    Status s = cli::dcl_parse(static_cast<int>(argv.size()), argv.data());
    if (!c.error.empty()) {
      EXPECT_EQ(s, CLI_REJECTED);
      EXPECT_EQ(fake::state.err, c.error);
      EXPECT_EQ(fake::state.out, "");
    } else {
      EXPECT_EQ(s, SS_NORMAL);
      EXPECT_EQ(fake::state.err, "");
      EXPECT_EQ(parsed(), c.result);
    }
  }
}

// The second line mentions neither UW nor START_PROCESS, so anything beyond "LOCK" would be left
// over from the first parse.
TEST(CommandTable, AParseForgetsTheLineBefore) {
  const char* first[] = {"--uw", "--start=a,b"};
  ASSERT_EQ(cli::dcl_parse(2, first), SS_NORMAL);
  const char* second[] = {"--lock"};
  ASSERT_EQ(cli::dcl_parse(1, second), SS_NORMAL);
  EXPECT_EQ(parsed(), "LOCK");
}

TEST(CommandTable, TheFirstHelpOrVersionOfAGoodLineIsTheRequest) {
  const char* none[] = {"--uw"};
  ASSERT_EQ(cli::dcl_parse(1, none), SS_NORMAL);
  EXPECT_EQ(cli::information_request(), nullptr);
  const char* both[] = {"--ver", "--uw", "--help"};
  ASSERT_EQ(cli::dcl_parse(3, both), SS_NORMAL);
  ASSERT_NE(cli::information_request(), nullptr);
  // The argument comes back as typed, abbreviation included, and the later "--help" does not
  // replace it.
  EXPECT_STREQ(cli::information_request(), "--ver");
  // Here "--help" is taken as the value of BEGIN_PROMPT, so it asks for nothing.
  const char* as_value[] = {"--begin-prompt", "--help"};
  ASSERT_EQ(cli::dcl_parse(2, as_value), SS_NORMAL);
  EXPECT_EQ(cli::information_request(), nullptr);
}

TEST(CommandTable, HelpAndVersion) {
  fake::reset();
  EXPECT_TRUE(cli::help_or_version("--version"));
  EXPECT_EQ(fake::state.out, "VORN V5.2\nsession protocol 1\nstate format 1\n");
  fake::reset();
  EXPECT_TRUE(cli::help_or_version("--he"));
  EXPECT_NE(fake::state.out.find("--start-process=A[,B...]"), std::string::npos);
  EXPECT_NE(fake::state.out.find("C-n a   Create new process A as a subprocess"), std::string::npos);
  // Copied because the next reset empties the recorded output; "-h" must then print exactly the
  // same text.
  std::string help = fake::state.out;
  fake::reset();
  EXPECT_TRUE(cli::help_or_version("-h"));
  EXPECT_EQ(fake::state.out, help);
  fake::reset();
  for (const char* other : {"--uw", "--helpx", "--", "help", "/HELP", "-hh", "-"})
    EXPECT_FALSE(cli::help_or_version(other)) << other;
  // Nothing is reset inside the loop, so one check at the end covers all the refused spellings.
  EXPECT_EQ(fake::state.out, "");
}

}  // namespace
}  // namespace vorn
