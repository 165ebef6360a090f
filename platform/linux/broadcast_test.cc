// Broadcasts on real pseudo-terminals: the text written on a device framed as
// a line of its own, and a terminal's mailbox, which takes the message
// instead while it is named.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/broadcast.h"
#include "platform/linux/linux_platform.h"

namespace vorn {
namespace {

using linux_platform::mailbox_named;
using linux_platform::name_mailbox;
using linux_platform::remove_mailbox;
using linux_platform::runtime_directory;

// A pseudo-terminal of the test's own; closed when it goes.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string device;
  Pty() {
    // When openpty fails, device stays empty, which the first test checks before it goes on.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) device = ttyname(slave);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  // What has come out of the master side, waiting for it a while.
  std::string output() const {
    std::string got;
    pollfd pfd{master, POLLIN, 0};
    char chunk[512];
    // The first byte may take up to 5 seconds; after that, 200 ms of silence ends the text. Output
    // that never comes gives an empty string instead of a hang.
    while (poll(&pfd, 1, got.empty() ? 5000 : 200) > 0) {
      ssize_t n = read(master, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    return got;
  }
};

Status send(const std::string& device, const std::string& text) {
  return sys_brkthru(text.data(), static_cast<int>(text.size()), device.c_str(),
                     static_cast<int>(device.size()), BRK_C_DEVICE, kCarriageNewLine,
                     BRK_C_USER16, 0);
}

TEST(PlatformBroadcast, OnADeviceTheTextStandsOnALineOfItsOwn) {
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw terminal" : "cooked terminal");
    Pty pty;
    ASSERT_FALSE(pty.device.empty());
    // A cooked terminal turns "\n" into "\r\n" on its way out, while cfmakeraw switches that off.
    // The same bytes are expected from both, so what is written has to suit the terminal's mode.
    if (raw) {
      termios modes;
      tcgetattr(pty.slave, &modes);
      cfmakeraw(&modes);
      tcsetattr(pty.slave, TCSANOW, &modes);
    }
    ASSERT_EQ(send(pty.device, "hello"), SS_NORMAL);
    EXPECT_EQ(pty.output(), "\r\nhello\r\n");
  }
}

TEST(PlatformBroadcast, ANamedMailboxTakesTheMessageWhole) {
  Pty pty;
  ASSERT_NE(runtime_directory(), nullptr);
  // Non-blocking, so that a message that never arrived fails the read below instead of hanging the
  // test.
  int mailbox = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(mailbox, 0);
  ASSERT_EQ(name_mailbox(mailbox, pty.device.c_str()), SS_NORMAL);
  EXPECT_TRUE(mailbox_named());
  // For "/dev/pts/3", substr drops "/dev/", the slash at index 3 of "pts/3" becomes '-', and the
  // name ends as "pts-3.mailbox".
  std::string path =
      std::string(runtime_directory()) + "/" + pty.device.substr(5).replace(3, 1, "-") + ".mailbox";
  struct stat sb;
  ASSERT_EQ(lstat(path.c_str(), &sb), 0) << path;
  EXPECT_TRUE(S_ISSOCK(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 0777, 0600u);

  const std::string longest(kBroadcastTextMax, 'm');
  ASSERT_EQ(send(pty.device, longest), SS_NORMAL);
  unsigned char message[300];
  ASSERT_EQ(read(mailbox, message, sizeof message), kBroadcastMessageMax);
  // The length is two bytes, low one first: 5 and 1 would read as 5 | 256 = 261.
  EXPECT_EQ(message[kBroadcastLengthAt] | message[kBroadcastLengthAt + 1] << 8, kBroadcastTextMax);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(message) + kBroadcastTextAt, kBroadcastTextMax),
            longest);
  EXPECT_EQ(send(pty.device, longest + "m"), SS_BADPARAM) << "never cut";

  // A mailbox whose reader has gone is left for the device itself.
  close(mailbox);
  // Closing the socket leaves its name in the directory, so the sender still finds the path but
  // nobody behind it.
  ASSERT_EQ(send(pty.device, "direct"), SS_NORMAL);
  // This is the first read of the terminal, so the exact match also shows that the long message
  // went to the mailbox alone.
  EXPECT_EQ(pty.output(), "\r\ndirect\r\n");

  remove_mailbox();
  EXPECT_FALSE(mailbox_named());
  EXPECT_NE(lstat(path.c_str(), &sb), 0) << "removed";
}

TEST(PlatformBroadcast, AnAbandonedMailboxIsReplacedALiveOneNever) {
  Pty pty;
  int first = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int second = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int third = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(name_mailbox(first, pty.device.c_str()), SS_NORMAL);
  EXPECT_TRUE(failed(name_mailbox(second, pty.device.c_str()))) << "its reader is alive";
  // This closes the only descriptor of the first socket; its file stays, now abandoned, and the
  // third socket can take the name.
  close(first);
  EXPECT_EQ(name_mailbox(third, pty.device.c_str()), SS_NORMAL);
  remove_mailbox();
  close(second);
  close(third);
}

TEST(PlatformBroadcast, WhatCannotBeSentTo) {
  EXPECT_EQ(send("/dev/pts/99999", "x"), SS_NOSUCHDEV);
  EXPECT_EQ(send("", "x"), SS_BADPARAM);
  EXPECT_EQ(send("/dev/null", "x"), SS_IVDEVNAM);
  // An array, not a pointer to a literal, because mkstemp writes the chosen name over the X's.
  char file[] = "/tmp/vorn-brk-XXXXXX";
  int fd = mkstemp(file);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(send(file, "x"), SS_IVDEVNAM);
  unlink(file);
  Pty pty;
  // Called directly because send has BRK_C_DEVICE fixed, and here another value stands in its
  // place.
  EXPECT_EQ(sys_brkthru("x", 1, pty.device.c_str(), static_cast<int>(pty.device.size()), 2,
                        kCarriageNewLine, BRK_C_USER16, 0),
            SS_BADPARAM);
  // Giving the device to another user takes root, so other users skip this check. File modes do
  // not normally stop root, so the refusal has to come from the owner.
  if (geteuid() == 0 && fchown(pty.slave, 65534, 65534) == 0) {
    EXPECT_EQ(send(pty.device, "x"), SS_NOPRIV);
  }
}

}  // namespace
}  // namespace vorn
