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

#include <fstream>
#include <csignal>
#include <optional>
#include <string>
#include <utility>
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

// The mailbox of the terminal `s` runs on, in the runtime directory `run`
// (by default its own).
std::string mailbox_of(const Session& s, std::string run = "") {
  if (run.empty()) run = s.runtime_dir();
  return run + "/vorn/" + s.terminal_name().substr(5).replace(3, 1, "-") + ".mailbox";
}

// Waits until the program has its mailbox, so that broadcasts go there.
testing::AssertionResult expect_mailbox(Session& s, const std::string& run = "") {
  auto until = std::chrono::steady_clock::now() + kDeadline;
  struct stat st {};
  while (lstat(mailbox_of(s, run).c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > until)
      return testing::AssertionFailure() << "no mailbox " << mailbox_of(s, run);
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
  // On a line of its own, which what the process writes next leaves alone.
  EXPECT_EQ(s.read_until("5\r\n"), "\r\nsystem going down at 5\r\n");
  s.type("echo after\r");
  ASSERT_TRUE(s.expect("echo after\r\nafter\r\n<A> "));
  EXPECT_EQ(s.read_file("VORNA.LOG"),
            "<A> \r\nsystem going down at 5\r\necho after\r\nafter\r\n<A> ");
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
  EXPECT_TRUE(s.expect(" broadcast from-a\r\n\r\nfrom-a\r\n<A> "));
}

TEST(Broadcast, OneMessageHoldsTwoHundredThirtyFourBytes) {
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  ASSERT_TRUE(expect_mailbox(s));
  const std::string longest = std::string(233, 'x') + "!";
  send(s, longest);
  EXPECT_EQ(s.read_until("!\r\n"), "\r\n" + longest + "\r\n");

  Sent refused = broadcast(s, {"--device=" + s.terminal_name(), longest + "y"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "vorn: the text is 235 bytes long; one broadcast holds at most 234\n");
  send(s, "next");
  EXPECT_EQ(s.read_until("next\r\n"), "\r\nnext\r\n") << "nothing of the refused text came";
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
  EXPECT_EQ(s.read_until("ab\r\n"), "\r\n\r\n\r\ncut\r\n\r\nab\r\n");
  EXPECT_EQ(s.read_until("zzzzz\r\n"), "\r\nzzzzz\r\n");
  send(s, "still here");
  EXPECT_TRUE(s.expect("\r\nstill here\r\n"));
}

// Waits until process `pid` sleeps in a poll: the sender waiting for room.
testing::AssertionResult expect_in_poll(pid_t pid) {
  auto until = std::chrono::steady_clock::now() + kDeadline;
  std::string where;
  while (std::chrono::steady_clock::now() < until) {
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::getline(wchan, where);
    if (where.find("poll") != std::string::npos) return testing::AssertionSuccess();
    usleep(1000);
  }
  return testing::AssertionFailure() << "not waiting in a poll but in \"" << where << "\"";
}

// A mailbox with no room: the sender waits a while for some; when the
// reader makes room meanwhile the message goes in, otherwise the sender
// says that the mailbox is full, and writes nothing on the terminal.
TEST(Broadcast, ASenderWaitsForRoomInAFullMailbox) {
  for (bool room_comes : {true, false}) {
    SCOPED_TRACE(room_comes ? "room comes" : "the mailbox stays full");
    Session s;
    ASSERT_EQ(mkdir((s.runtime_dir() + "/vorn").c_str(), 0700), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = mailbox_of(s);
    path.copy(address.sun_path, path.size());
    int reader = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(reader, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    chmod(path.c_str(), 0600);
    int filler = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int queued = 0;
    while (sendto(filler, "x", 1, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
                  sizeof address) == 1)
      ++queued;
    close(filler);
    Session sender({.args = {"broadcast", "--device=" + s.terminal_name(), "hello"},
                    .env = {{"XDG_RUNTIME_DIR", s.runtime_dir()}},
                    .no_terminal = true});
    sender.start();
    if (room_comes) {
      ASSERT_TRUE(expect_in_poll(sender.pid()));
      char one[300];
      ASSERT_EQ(read(reader, one, sizeof one), 1);
      EXPECT_EQ(sender.wait_exit(), 0);
      EXPECT_EQ(sender.stderr_text(), "");
      for (int i = 1; i < queued; ++i) ASSERT_EQ(read(reader, one, sizeof one), 1);
      constexpr int kTextAt = 22;  // behind the message's header
      ASSERT_EQ(read(reader, one, sizeof one), kTextAt + 5);
      EXPECT_EQ(std::string(one + kTextAt, 5), "hello");
    } else {
      EXPECT_EQ(sender.wait_exit(), 1);
      EXPECT_EQ(sender.stderr_text(), "vorn: the mailbox of terminal " + s.terminal_name() +
                                          " is full; the broadcast was not sent\n");
    }
    close(reader);
    EXPECT_EQ(s.unread(), "") << "nothing was written on the terminal";
  }
}

// A run that was killed leaves its mailbox behind; the next start removes
// it, and leaves alone the mailbox of a run still going on another terminal.
TEST(Broadcast, TheNextStartRemovesTheMailboxOfAKilledRun) {
  Session live({.args = with_prompt({"--start-process=a"})});
  live.start();
  ASSERT_TRUE(live.expect("<A> "));
  ASSERT_TRUE(expect_mailbox(live));
  const std::pair<std::string, std::optional<std::string>> shared = {"XDG_RUNTIME_DIR",
                                                                      live.runtime_dir()};
  Session killed({.args = with_prompt({"--start-process=a"}), .env = {shared}});
  killed.start();
  ASSERT_TRUE(killed.expect("<A> "));
  ASSERT_TRUE(expect_mailbox(killed, live.runtime_dir()));
  killed.signal(SIGKILL);
  EXPECT_EQ(killed.wait_exit(), 128 + SIGKILL);
  ASSERT_EQ(access(mailbox_of(killed, live.runtime_dir()).c_str(), F_OK), 0) << "left behind";

  Session next({.args = with_prompt({"--start-process=a"}), .env = {shared}});
  next.start();
  ASSERT_TRUE(next.expect("<A> "));
  ASSERT_TRUE(expect_mailbox(next, live.runtime_dir()));
  EXPECT_NE(access(mailbox_of(killed, live.runtime_dir()).c_str(), F_OK), 0) << "removed";
  EXPECT_EQ(access(mailbox_of(live).c_str(), F_OK), 0) << "still there";
  send(live, "still read");
  EXPECT_TRUE(live.expect("\r\nstill read\r\n"));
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
