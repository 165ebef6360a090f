// The view key: the current process's kept output in the user's pager, on
// the user's terminal in the user's modes; the process's output kept, not
// shown, while the pager runs, and shown on the switch back.
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// A pager that records what it was given and the terminal it got, then
// waits until process A's history holds the line A prints while it runs.
std::string recording_pager(const Session& s) {
  const std::string d = s.dir();
  return "#!/bin/sh\n"
         "echo \"$#:$*\" > " + d + "/args\n"
         "cat > " + d + "/given\n"
         "stty -a < /dev/tty > " + d + "/modes 2>&1\n"
         "if [ -t 0 ]; then echo tty; else echo file; fi > " + d + "/stdin\n"
         "if [ -t 1 ]; then out=tty; else out=other; fi; echo $out > " + d + "/stdout\n"
         "ps -o stat= -p $$ > " + d + "/stat\n"
         "touch " + d + "/go\n"
         "until " VORN_BINARY " history a | grep -q kept-while-paging; do sleep 0.05; done\n";
}

TEST(ViewKey, ShowsTheKeptOutputInThePagerAndSwitchesBackAfterIt) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.write_file("pager.sh", recording_pager(s), 0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("echo one; echo two\r");
  ASSERT_TRUE(s.expect("two\r\n<A> "));
  s.type("w=kept; while [ ! -e go ]; do sleep 0.1; done; echo $w-while-paging\r");
  ASSERT_TRUE(s.expect("$w-while-paging\r\n"));
  const std::string kept = s.output().substr(s.output().find("<A> "));

  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.expect_file("go"));
  std::string meanwhile = s.read_until(switched('A'));
  EXPECT_EQ(meanwhile.find("kept-while-paging"), std::string::npos)
      << "shown while the pager ran: " << escape(meanwhile);
  EXPECT_TRUE(s.expect("kept-while-paging\r\n<A> "));

  EXPECT_TRUE(s.read_file("given") == kept) << escape(s.read_file("given"));
  EXPECT_EQ(s.read_file("args"), "0:\n");
  EXPECT_EQ(s.read_file("stdin"), "file\n");
  EXPECT_EQ(s.read_file("stdout"), "tty\n");
  EXPECT_NE(s.read_file("stat").find('+'), std::string::npos) << "not the terminal's foreground";
  const std::string modes = s.read_file("modes");
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo "), std::string::npos) << "the user's modes: " << modes;

  // The keys are the process's again, and the terminal the program's.
  s.type("echo back\r");
  EXPECT_TRUE(s.expect("back\r\n<A> "));
  EXPECT_EQ(s.tty_state().modes.c_lflag & (ECHO | ICANON), 0u);
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(ViewKey, InASessionTheKeysThatSignalReachThePagerAsKeys) {
  // A session's terminal has the attach command in its foreground, which
  // would end the session on a control-C.
  Session s({.args = with_prompt({"--session=paged", "--start-process=a"})});
  const std::string d = s.dir();
  s.write_file("pager.sh",
               "#!/bin/sh\nstty -a <&1 > " + d + "/modes 2>&1\ntouch " + d +
                   "/go\nwhile [ ! -e " + d + "/release ]; do sleep 0.05; done\n",
               0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.expect_file("go"));
  s.type(ctl('c') + ctl('z'));
  s.write_file("release", "");
  EXPECT_TRUE(s.expect(switched('A')));
  EXPECT_NE(s.read_file("modes").find("-isig"), std::string::npos) << s.read_file("modes");
  s.type("echo alive\r");
  EXPECT_TRUE(s.expect("alive\r\n<A> "));
  EXPECT_TRUE(s.running());
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

// A writer far past its save area while it is viewed: in every mode it goes
// on, and the switch back shows the area's newest and names the rest.
class ViewedWriter : public testing::TestWithParam<const char*> {};

TEST_P(ViewedWriter, GoesOnAndTheReturnNamesWhatItsHistoryHoldsMore) {
  Session s({.args = with_prompt({"--start-process=a",
                                  std::string("--output-flags=") + GetParam()})});
  const std::string d = s.dir();
  // Ends once the writer has finished and prompted, or after 20 s.
  s.write_file("pager.sh",
               "#!/bin/sh\ncat > /dev/null\ntouch " + d + "/go\nn=0\n"
               "until [ -e " + d + "/done ] && " VORN_BINARY " history a | tail -c 4 | grep -q '<A> '; do\n"
               "  n=$((n+1)); [ $n -gt 400 ] && { echo late > " + d + "/late; exit; }; sleep 0.05\n"
               "done\n",
               0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("while [ ! -e go ]; do sleep 0.05; done; seq 1 6000; : > done\r");
  ASSERT_TRUE(s.expect("done\r\n"));
  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.expect(switched('A', GetParam()[0]), milliseconds(30000)));
  EXPECT_FALSE(s.file_exists("late")) << "the viewed writer was held";
  std::string got = s.read_until(ran_on_tail('a'));
  size_t at = got.rfind(kBos + "[Process A: ");
  ASSERT_NE(at, std::string::npos) << escape(got.substr(0, 200));
  std::string shown = got.substr(0, at);
  std::string all = seq_output(1, 6000) + "<A> ";
  ASSERT_LT(shown.size(), all.size());
  EXPECT_EQ(all.substr(all.size() - shown.size()), shown);
  EXPECT_EQ(got.substr(at), ran_on('A', static_cast<long long>(all.size() - shown.size())));
  s.type("echo back\r");
  EXPECT_TRUE(s.expect("back\r\n<A> "));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ViewedWriter, testing::Values("b", "w", "o", "p"));

TEST(ViewKey, WithNoHistoryKeptSaysSoAndStays) {
  Session s({.args = with_prompt({"--history=0", "--start-process=a"}),
             .env = {{"PAGER", "/bin/false"}}});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(kCmd + ctl('v'));
  EXPECT_TRUE(s.expect(msg("[No history is kept (--history=0) of process A]") + "\x07"));
  s.type("echo still\r");
  EXPECT_TRUE(s.expect("still\r\n<A> "));
}

}  // namespace
}  // namespace e2e
