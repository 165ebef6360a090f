// The helper commands against the recording platform: what each does to the
// job table, what it says, and its exit status.
#include "startup/helper_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/broadcast.h"
#include "platform/fake/fake_platform.h"
#include "settings/settings.h"

namespace vorn {
namespace {

using Names = std::map<std::string, std::string>;

// A command line with the job table before and after it. A status of -1 means that argv[1] names
// no helper command, which leaves the line to the main program.
struct Case {
  std::vector<const char*> argv;  // after "vorn"
  // False leaves VORN$JOB undefined, and the commands marked needs_job_table then refuse with
  // status 1 before their handler runs.
  bool inside;                    // VORN_JOB is set
  Names before;                   // the job table at the start
  int status;
  // Searched for as a part, while `out` is compared whole.
  const char* err;  // a part of what goes to standard error ("": nothing)
  const char* out;
  Names after;
};

// Runs command lines through run_helper_command against the fake platform, whose recorded output,
// calls and job table the tests then read.
class HelperCommands : public ::testing::Test {
 protected:
  // The test framework calls this once per test; the table tests call it again for each row, so
  // that no row inherits names, output or queued failures from the one before.
  void SetUp() override {
    fake::reset();
    reset_settings();
  }
  // Replaces the job table and puts "vorn" in front, so the command lands in argv[1]. With an
  // empty c.argv the count is 1 and the answer is -1.
  int run(const Case& c) {
    fake::state.job_names = c.before;
    // Only ever adds the name, so a case outside VORN depends on a SetUp() before it. The command
    // table asks merely for a translation that is not empty.
    if (c.inside) fake::state.process_names["VORN$JOB"] = "/run/user/1000/vorn/job-1";
    std::vector<const char*> argv = {"vorn"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    return run_helper_command(static_cast<int>(argv.size()), argv.data());
  }
};

TEST_F(HelperCommands, EachCommandAndItsRefusals) {
  // One character over the 255 a value may have. The two strings below sit on either side of the
  // 80 allowed for a switch text. The rows keep only c_str() pointers, so all three must outlive
  // `cases`.
  const std::string long_value(256, 'v');
  const std::string longest_text(80, 't');
  const std::string long_text(81, 't');
  const Names x = {{"VORN$X", "v"}};
  // In a refused row the last field equals the job table at the start, which proves that the
  // refusal changed nothing. The two misspelt history lines have an acceptable number of
  // arguments, so their status 2 comes from history_command itself, which takes no argument
  // starting with '-' as a process's name.
  const Case cases[] = {
      {{}, true, {}, -1, "", "", {}},
      {{"--gear=2"}, true, {}, -1, "", "", {}},
      {{"define", "VORN$X", "v"}, true, {}, 0, "", "", x},
      {{"define", "VORN$X", "v w"}, true, x, 0, "", "", {{"VORN$X", "v w"}}},
      {{"define", "VORN$X", "v"}, false, {}, 1, "only inside a VORN process", "", {}},
      {{"define", "VORN$X"}, true, {}, 2, "usage: vorn define NAME VALUE", "", {}},
      {{"define", "vorn$x", "v"}, true, {}, 1, "made of A-Z, 0-9, $ and _", "", {}},
      {{"define", "VORN$X", long_value.c_str()}, true, {}, 1, "at most 255", "", {}},
      {{"deassign", "VORN$X"}, true, x, 0, "", "", {}},
      {{"deassign", "VORN$X"}, true, {}, 1, "VORN$X is not defined", "", {}},
      {{"deassign", "VORN X"}, true, {}, 1, "made of A-Z", "", {}},
      {{"deassign"}, true, {}, 2, "usage: vorn deassign NAME", "", {}},
      {{"show", "VORN$X"}, true, x, 0, "", "v\n", x},
      {{"show", "VORN$X"}, true, {}, 1, "VORN$X is not defined", "", {}},
      {{"show", "VORN$X", "more"}, true, {}, 2, "usage: vorn show NAME", "", {}},
      {{"show", "VORN$X"}, false, x, 1, "only inside a VORN process", "", x},
      {{"switch", "b"}, true, {}, 0, "", "", {{"VORN$SWITCH", "b"}}},
      {{"switch", "b", "ls\r"}, true, {}, 0, "", "", {{"VORN$STUFF", "ls\r"}, {"VORN$SWITCH", "b"}}},
      {{"switch", "b", longest_text.c_str()}, true, {}, 0, "", "",
       {{"VORN$STUFF", longest_text}, {"VORN$SWITCH", "b"}}},
      {{"switch", "b", long_text.c_str()}, true, {}, 1, "at most 80", "", {}},
      {{"switch", "bc"}, true, {}, 1, "one character", "", {}},
      {{"switch", ""}, true, {}, 1, "one character", "", {}},
      {{"switch"}, true, {}, 2, "usage: vorn switch LETTER [TEXT]", "", {}},
      {{"switch", "b", "x", "y"}, true, {}, 2, "usage: vorn switch LETTER [TEXT]", "", {}},
      {{"switch", "b"}, false, {}, 1, "only inside a VORN process", "", {}},
      {{"broadcast", "hello"}, true, {}, 0, "", "", {}},
      {{"broadcast", "hello"}, false, {}, 0, "", "", {}},
      // --help alone shows the command's usage, on standard output, anywhere.
      {{"define", "--help"}, false, {}, 0, "", "usage: vorn define NAME VALUE\n", {}},
      {{"deassign", "--help"}, true, x, 0, "", "usage: vorn deassign NAME\n", x},
      {{"show", "--help"}, false, {}, 0, "", "usage: vorn show NAME\n", {}},
      {{"switch", "--help"}, true, {}, 0, "", "usage: vorn switch LETTER [TEXT]\n", {}},
      {{"broadcast", "--help"}, false, {}, 0, "", "usage: vorn broadcast [--device=DEV] TEXT\n", {}},
      {{"history", "--help"}, false, {}, 0, "", "usage: vorn history [--session=NAME] LETTER\n", {}},
      {{"history", "--sesion=work"}, true, {}, 2, "usage: vorn history", "", {}},
      {{"history", "-b"}, true, {}, 2, "usage: vorn history", "", {}},
  };
  for (const Case& c : cases) {
    SetUp();
    std::string line;
    for (const char* a : c.argv) line += std::string(" ") + a;
    SCOPED_TRACE("vorn" + line);
    EXPECT_EQ(run(c), c.status);
    if (c.err[0] == 0) {
      EXPECT_EQ(fake::state.err, "");
    } else {
      EXPECT_NE(fake::state.err.find(c.err), std::string::npos) << fake::state.err;
      // Exactly one line: a refusal must not print its own message and the usage as well. The
      // session commands cannot be held to this, their usage being four lines long, and have a
      // test of their own.
      EXPECT_EQ(std::count(fake::state.err.begin(), fake::state.err.end(), '\n'), 1);
    }
    EXPECT_EQ(fake::state.out, c.out);
    EXPECT_EQ(fake::state.job_names, c.after);
  }
}

// "sessions --names x" is refused by the table's argument count, but "sessions --name" has a
// permitted count and is refused by its handler. "end --help" must show the usage and not look for
// a session called "--help".
TEST_F(HelperCommands, SessionCommandsTakeOnlyTheirArguments) {
  struct SessionCase {
    std::vector<const char*> argv;
    int status;  // the fake lists with 0 and attaches nothing (1)
    bool usage_out;
    bool usage_err;
  };
  const SessionCase cases[] = {
      {{"sessions"}, 0, false, false},
      {{"sessions", "--names"}, 0, false, false},
      {{"sessions", "--help"}, 0, true, false},
      {{"sessions", "--name"}, 2, false, true},
      {{"sessions", "--names", "x"}, 2, false, true},
      {{"attach"}, 1, false, false},
      {{"attach", "work"}, 1, false, false},
      {{"attach", "work", "x"}, 2, false, true},
      {{"end", "work"}, 1, false, false},
      {{"end", "--help"}, 0, true, false},
      {{"end"}, 2, false, true},
      {{"end", "work", "x"}, 2, false, true},
  };
  // The session commands share one usage text, so its first line identifies it for attach and end
  // too.
  const std::string usage = "usage: vorn sessions [--names]";
  for (const SessionCase& c : cases) {
    SetUp();
    std::string line;
    for (const char* a : c.argv) line += std::string(" ") + a;
    SCOPED_TRACE("vorn" + line);
    // run() reads only the first three fields; the others are filler. `inside` is false because
    // session commands work from any terminal.
    EXPECT_EQ(run({c.argv, false, {}, 0, "", "", {}}), c.status);
    // rfind from position 0 tests for a prefix only. A false flag therefore still allows other
    // text, such as a failure message from attach.
    EXPECT_EQ(fake::state.out.rfind(usage, 0) == 0, c.usage_out) << fake::state.out;
    EXPECT_EQ(fake::state.err.rfind(usage, 0) == 0, c.usage_err) << fake::state.err;
  }
}

// The program acts on VORN$SWITCH the moment it sees it: the text must be
// there already, and must not stay behind when the switch cannot be asked.
TEST_F(HelperCommands, SwitchDefinesTheTextFirstAndTakesItBackOnFailure) {
  Case c = {{"switch", "b", "ls\r"}, true, {}, 0, "", "", {}};
  ASSERT_EQ(run(c), 0);
  auto stuff = std::find(fake::state.calls.begin(), fake::state.calls.end(),
                         "lib_set_logical VORN$STUFF ls\r");
  auto sw = std::find(fake::state.calls.begin(), fake::state.calls.end(),
                      "lib_set_logical VORN$SWITCH b");
  // A missing VORN$STUFF call leaves `stuff` at end(), which fails here. A missing VORN$SWITCH
  // call would pass, as end() follows everything, hence the next check.
  EXPECT_LT(stuff, sw);
  EXPECT_NE(sw, fake::state.calls.end());

  // Starts afresh, so a VORN$STUFF found afterwards could come only from the second run.
  SetUp();
  // Lets the first definition, VORN$STUFF, go through; the status queued next then hits
  // VORN$SWITCH.
  fake::fail_next("lib_set_logical", SS_NORMAL);
  fake::fail_next("lib_set_logical", SS_NOPRIV);
  EXPECT_EQ(run(c), 1);
  // The text had been defined by then, so an empty table shows that it was taken back.
  EXPECT_EQ(fake::state.job_names, Names{});
  EXPECT_NE(fake::state.err.find("not private"), std::string::npos) << fake::state.err;
}

// A broadcast line, the status the platform answers with, and what must have reached the platform.
struct BroadcastCase {
  std::vector<const char*> argv;  // after "vorn broadcast"
  Status sent;                    // what sys_brkthru returns
  int status;
  const char* err;   // a part of the one line on standard error ("": nothing)
  // Compared in full, so it also fixes the device and the other arguments of the call.
  const char* call;  // the sys_brkthru call made ("": none)
  std::string text;  // the text it was given
};

TEST_F(HelperCommands, BroadcastSendsOneWholeMessageOrSaysWhyNot) {
  // Built from the constant, while the expected message spells out 234; a change of the limit has
  // to change that row as well.
  const std::string longest(kBroadcastTextMax, 'b');
  const std::string too_long(kBroadcastTextMax + 1, 'b');
  // The call when no --device is given: it goes to the caller's own terminal. The next one differs
  // only in the device.
  const char* own = "sys_brkthru pts/7 1 32 47 wait 1000";
  const char* named = "sys_brkthru /dev/pts/3 1 32 47 wait 1000";
  // The table sets no useful upper bound for broadcast, so apart from the empty line the usage
  // errors come from the handler. "--" ends the options, which lets "-v" be sent as text. Two
  // words are refused, not joined: a message with spaces must be one argument.
  const BroadcastCase cases[] = {
      {{"hello"}, SS_NORMAL, 0, "", own, "hello"},
      {{"--device=/dev/pts/3", "hello"}, SS_NORMAL, 0, "", named, "hello"},
      {{"--device", "/dev/pts/3", "hello"}, SS_NORMAL, 0, "", named, "hello"},
      {{"--device=/dev/pts/3", "--", "-v"}, SS_NORMAL, 0, "", named, "-v"},
      {{longest.c_str()}, SS_NORMAL, 0, "", own, longest},
      {{too_long.c_str()}, SS_NORMAL, 1, "one broadcast holds at most 234", "", ""},
      {{}, SS_NORMAL, 2, "usage: vorn broadcast [--device=DEV] TEXT", "", ""},
      {{""}, SS_NORMAL, 2, "usage: vorn broadcast", "", ""},
      {{"--device=/dev/pts/3"}, SS_NORMAL, 2, "usage: vorn broadcast", "", ""},
      {{"--device"}, SS_NORMAL, 2, "usage: vorn broadcast", "", ""},
      {{"--device=", "hello"}, SS_NORMAL, 2, "usage: vorn broadcast", "", ""},
      {{"--devcie=/dev/pts/3", "hello"}, SS_NORMAL, 2, "usage: vorn broadcast", "", ""},
      {{"--devcie=/dev/pts/3"}, SS_NORMAL, 2, "usage: vorn broadcast", "", ""},
      {{"hello", "world"}, SS_NORMAL, 2, "usage: vorn broadcast", "", ""},
      {{"--device=/dev/pts/3", "hello"}, SS_NOSUCHDEV, 1, "there is no terminal /dev/pts/3",
       named, "hello"},
      {{"--device=/dev/pts/3", "hello"}, SS_IVDEVNAM, 1, "/dev/pts/3 is not a terminal", named,
       "hello"},
      {{"--device=/dev/pts/3", "hello"}, SS_NOPRIV, 1, "/dev/pts/3 is another user's terminal",
       named, "hello"},
      {{"--device=/dev/pts/3", "hello"}, SS_MBFULL, 1,
       "the mailbox of terminal /dev/pts/3 is full; the broadcast was not sent", named, "hello"},
      {{"--device=/dev/pts/3", "hello"}, SS_DATAOVERUN, 1, "signal %X00000838", named, "hello"},
  };
  for (const BroadcastCase& c : cases) {
    SetUp();
    std::string line;
    for (const char* a : c.argv) line += std::string(" ") + a;
    SCOPED_TRACE("vorn broadcast" + line);
    // Queued for the rows that expect no call too; the next SetUp() clears it.
    fake::fail_next("sys_brkthru", c.sent);
    // Built by hand because the rows start after "broadcast". VORN$JOB stays undefined, as a
    // broadcast needs no job table.
    std::vector<const char*> argv = {"vorn", "broadcast"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    EXPECT_EQ(run_helper_command(static_cast<int>(argv.size()), argv.data()), c.status);
    if (c.err[0] == 0) {
      EXPECT_EQ(fake::state.err, "");
    } else {
      EXPECT_NE(fake::state.err.find(c.err), std::string::npos) << fake::state.err;
      EXPECT_EQ(std::count(fake::state.err.begin(), fake::state.err.end(), '\n'), 1);
    }
    std::vector<std::string> calls;
    for (const std::string& call : fake::state.calls)
      if (call.rfind("sys_brkthru", 0) == 0) calls.push_back(call);
    // Comparing the whole list demands exactly one call, so a failed broadcast, for instance on a
    // full mailbox, must not be tried again.
    EXPECT_EQ(calls, c.call[0] == 0 ? std::vector<std::string>{}
                                    : std::vector<std::string>{c.call});
    // The fake records the text even when it answers with a failure, so those rows expect it too.
    EXPECT_EQ(fake::state.broadcasts,
              c.call[0] == 0 ? std::vector<std::string>{} : std::vector<std::string>{c.text});
  }
}

// Without a terminal of its own the caller has to name one.
TEST_F(HelperCommands, BroadcastWithNoTerminalOfItsOwnNeedsADevice) {
  fake::state.env["TT"] = "";
  const char* argv[] = {"vorn", "broadcast", "hello"};
  // The status is 1 and not 2, because the line has the right shape and only the terminal is
  // lacking.
  EXPECT_EQ(run_helper_command(3, argv), 1);
  EXPECT_NE(fake::state.err.find("name one with --device=DEV"), std::string::npos);
  EXPECT_TRUE(fake::state.broadcasts.empty());
}

}  // namespace
}  // namespace vorn
