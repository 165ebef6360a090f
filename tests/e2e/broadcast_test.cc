// Broadcasts sent with `vorn broadcast` to the terminal the program runs on:
// they arrive through its mailbox as output of the current process, or on a
// line of their own when none is current; what the sender refuses; messages
// that are not well formed; and a terminal the program may not intercept on.
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

struct Sent {
  int status;
  std::string err;
};

// Runs `vorn broadcast ARGS` apart from `to`'s terminal, finding mailboxes
// where `to`'s program makes them.
Sent broadcast(const Session& to, std::vector<std::string> args) {
  args.insert(args.begin(), "broadcast");
  Session sender({.args = args,
                  .env = {{"XDG_RUNTIME_DIR", to.runtime_dir()}},
                  .no_terminal = true});
  sender.start();
  int status = sender.wait_exit();
  return {status, sender.stderr_text()};
}

// `vorn broadcast --device=<the session's terminal> TEXT`, which must succeed.
void send(const Session& to, const std::string& text) {
  Sent sent = broadcast(to, {"--device=" + to.terminal_name(), text});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_EQ(sent.err, "");
}

std::string mailbox_of(const Session& s) {
  return s.runtime_dir() + "/vorn/" + s.terminal_name().substr(5).replace(3, 1, "-") + ".mailbox";
}

// Waits until the program has its mailbox, so that broadcasts go there.
testing::AssertionResult expect_mailbox(Session& s) {
  auto until = std::chrono::steady_clock::now() + kDeadline;
  struct stat st {};
  while (lstat(mailbox_of(s).c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > until)
      return testing::AssertionFailure() << "no mailbox " << mailbox_of(s);
    s.expect(std::string("\0never", 6), milliseconds(20));  // lets the program run meanwhile
  }
  if (!S_ISSOCK(st.st_mode) || (st.st_mode & 0777) != 0600 || st.st_uid != geteuid())
    return testing::AssertionFailure() << "the mailbox is not a socket of ours, mode 0600";
  return testing::AssertionSuccess();
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Broadcast, WithAProcessCurrentItIsThatProcessesOutputAndLogged) {
  Session s({.args = with_prompt({"--start-process=a", "--log"})});
  // Others may still write on the terminal: that is not taken away any more.
  chmod(s.terminal_name().c_str(), 0620);
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  ASSERT_TRUE(expect_mailbox(s));
  EXPECT_EQ(mode_of(s.terminal_name()), 0620u);
  send(s, "system going down at 5");
  EXPECT_EQ(s.read_until("5\r"), "\r\nsystem going down at 5\r");
  s.type("echo after\r");
  ASSERT_TRUE(s.expect("\r\nafter\r\n<A> "));
  EXPECT_EQ(s.read_file("VORNA.LOG"),
            "<A> \r\nsystem going down at 5\recho after\r\nafter\r\n<A> ");
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_NE(access(mailbox_of(s).c_str(), F_OK), 0) << "the mailbox is removed at exit";
  EXPECT_EQ(mode_of(s.terminal_name()), 0620u);
}

TEST(Broadcast, WithNoneCurrentItIsShownOnALineOfItsOwn) {
  Session s;
  s.start();
  ASSERT_TRUE(s.expect(kBanner));
  ASSERT_TRUE(expect_mailbox(s));
  send(s, "hello");
  EXPECT_EQ(s.read_until("hello\r"), "\r\nhello\r");
}

TEST(Broadcast, InUwModeWithNoneCurrentItGoesToWindowTwo) {
  Session s({.args = {"--uw"}});
  s.start();
  ASSERT_TRUE(s.expect("\x01\x38"));
  ASSERT_TRUE(expect_mailbox(s));
  send(s, "hello");
  EXPECT_EQ(s.read_until("hello"), "\x01\x1ahello");
}

// Sent from inside a process, a broadcast goes to that process's own terminal.
TEST(Broadcast, ByDefaultToTheSendersOwnTerminal) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type(std::string(VORN_BINARY) + " broadcast from-a\r");
  EXPECT_TRUE(s.expect(" broadcast from-a\r\n\r\nfrom-a\r<A> "));
}

TEST(Broadcast, OneMessageHoldsTwoHundredThirtyFourBytes) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  ASSERT_TRUE(expect_mailbox(s));
  const std::string longest = std::string(233, 'x') + "!";
  send(s, longest);
  EXPECT_EQ(s.read_until("!\r"), "\r\n" + longest + "\r");

  Sent refused = broadcast(s, {"--device=" + s.terminal_name(), longest + "y"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "vorn: the text is 235 bytes long; one broadcast holds at most 234\n");
  send(s, "next");
  EXPECT_EQ(s.read_until("next\r"), "\r\nnext\r") << "nothing of the refused text came";
}

// Raw datagrams as anyone with access to the mailbox could send them.
TEST(Broadcast, MessagesNotWellFormedUseOnlyWhatArrived) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  ASSERT_TRUE(expect_mailbox(s));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = mailbox_of(s);
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  auto datagram = [&](const std::string& bytes) {
    EXPECT_EQ(sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
                     sizeof address),
              static_cast<ssize_t>(bytes.size()));
  };
  std::string header(20, 'h');
  datagram("short");                                         // not even a header: no text
  datagram(header + std::string("\xff\xff", 2) + "cut");     // a length far beyond what came
  datagram(header + std::string("\x02\x00", 2) + "abcdef");  // a length short of it
  datagram(header + std::string("\x05\x00", 2) + std::string(400, 'z'));  // more than fits
  close(fd);
  EXPECT_EQ(s.read_until("ab\r"), "\r\n\r\r\ncut\r\r\nab\r");
  EXPECT_EQ(s.read_until("zzzzz\r"), "\r\nzzzzz\r");
  send(s, "still here");
  EXPECT_TRUE(s.expect("\r\nstill here\r"));
}

TEST(Broadcast, BadInputIsOneLineAndAFailingStatus) {
  Session s;
  s.start();
  ASSERT_TRUE(s.expect(kBanner));
  // Another user's terminal: as root, a new one given away; otherwise the console.
  int master = -1, slave = -1;
  std::string foreign = "/dev/console";
  if (geteuid() == 0 && openpty(&master, &slave, nullptr, nullptr, nullptr) == 0 &&
      fchown(slave, 65534, 65534) == 0)
    foreign = ttyname(slave);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  std::vector<Case> cases = {
      {{}, 2, "usage: vorn broadcast [--device=DEV] TEXT\n"},
      {{"--device=" + s.terminal_name()}, 2, "usage: vorn broadcast [--device=DEV] TEXT\n"},
      {{"--device=/dev/pts/99999", "hi"}, 1, "vorn: there is no terminal /dev/pts/99999\n"},
      {{"--device=/dev/null", "hi"}, 1, "vorn: /dev/null is not a terminal\n"},
      {{"--device=" + foreign, "hi"}, 1,
       "vorn: " + foreign + " is another user's terminal; broadcasts go only to your own\n"},
      {{"hi"}, 1,
       "vorn: broadcast has no terminal of its own to send to; name one with --device=DEV\n"},
  };
  struct stat st {};
  if (stat(foreign.c_str(), &st) != 0 || st.st_uid == geteuid())
    cases.erase(cases.begin() + 4);  // no other user's terminal here
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.args));
    Sent sent = broadcast(s, c.args);
    EXPECT_EQ(sent.status, c.status);
    EXPECT_EQ(sent.err, c.err);
  }
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
  EXPECT_EQ(s.unread(), "") << "nothing reached the terminal";
}

// OPER is owning the terminal. On one of another user's the program leaves
// broadcasts to the system: no mailbox, and what is written on the device
// goes straight to the screen, not through the current process.
TEST(Broadcast, WithoutOperNothingIsIntercepted) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give the terminal to another user";
  Session s({.args = with_prompt({"--start-process=a", "--log"})});
  ASSERT_EQ(chown(s.terminal_name().c_str(), 65534, 65534), 0);
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  Sent refused = broadcast(s, {"--device=" + s.terminal_name(), "hi"});
  EXPECT_EQ(refused.status, 1);
  int fd = open(s.terminal_name().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string wall = "\r\nfrom the system\r\n";
  EXPECT_EQ(write(fd, wall.data(), wall.size()), static_cast<ssize_t>(wall.size()));
  close(fd);
  EXPECT_TRUE(s.expect(wall));
  EXPECT_NE(access(mailbox_of(s).c_str(), F_OK), 0) << "no mailbox";
  s.type("echo after\r");
  ASSERT_TRUE(s.expect("\r\nafter\r\n<A> "));
  EXPECT_EQ(s.read_file("VORNA.LOG"), "<A> echo after\r\nafter\r\n<A> ");
}

}  // namespace
}  // namespace e2e
