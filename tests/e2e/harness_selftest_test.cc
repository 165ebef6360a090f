// Throwaway: the harness on /bin/sh.
#include "tests/e2e/harness.h"
#include <signal.h>
namespace e2e {
// Drives /bin/sh through Session to check what the other tests rely on: exact echo, exit status,
// signals, leftover processes and the ways to run without terminal input. Each test fills Options
// before building the Session, and output counts only after start().
TEST(HarnessSelf, ShellEchoAndExit) {
  Options o; o.program = "/bin/sh"; o.env = {{"PS1", "$ "}};
  Session s(o);
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("$ "));
  s.type("echo hi $HOME\r");
  EXPECT_EQ(s.read_until("$ "), "echo hi $HOME\r\nhi " + s.home() + "\r\n$ ");
  // The empty quotes keep "ok" out of the echoed command, so only echo's own output can match. Raw
  // mode also drops the carriage return, hence "ok\n".
  s.type("stty raw -echo; echo o''k\r");
  ASSERT_TRUE(s.expect("ok\n"));
  EXPECT_FALSE(same_state(before, s.tty_state()));
  // Raw mode no longer turns a carriage return into a newline, so the line ends in one.
  s.type("stty sane; exit 3\n");
  EXPECT_EQ(s.wait_exit(), 3);
  EXPECT_TRUE(s.expect_no_processes_left());
}
TEST(HarnessSelf, Signal) {
  Options o; o.program = "/bin/sh"; o.args = {"-c", "(trap '' HUP; echo go; exec sleep 20) & sleep 30"};
  Session s(o);
  s.start();
  ASSERT_TRUE(s.expect("go\r\n"));
  s.signal(SIGTERM);
  EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
  // The background sleep is left; the harness sees it.
  EXPECT_FALSE(s.expect_no_processes_left(std::chrono::milliseconds(100)));
}
TEST(HarnessSelf, NoTerminal) {
  Options o; o.program = "/bin/sh"; o.no_terminal = true; o.args = {"-c", "echo out; echo err >&2; tty; exit 1"};
  Session s(o);
  s.start();
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_EQ(s.stdout_text(), "out\nnot a tty\n");
  EXPECT_EQ(s.stderr_text(), "err\n");
}
TEST(HarnessSelf, StdinNull) {
  Options o; o.program = "/bin/sh"; o.input = Input::dev_null; o.args = {"-c", "cat; [ -t 0 ] || echo notty; echo done >/dev/tty"};
  Session s(o);
  s.start();
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_NE(s.output().find("notty\r\n"), std::string::npos) << escape(s.output());
  EXPECT_NE(s.output().find("done\r\n"), std::string::npos);
}
}
