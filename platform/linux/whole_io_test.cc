// Whole transfers: a read from an offset that stops at the file's end, and a
// write that says how far it got when the device takes no more.
#include "platform/linux/whole_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace vorn::linux_platform {
namespace {

TEST(WholeIo, ReadsFromAnOffsetUpToTheFilesEndAndLeavesThePosition) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int fd = fileno(file);
  const std::string text = "hello world";
  ASSERT_EQ(write_whole(fd, text.data(), text.size()), text.size());
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);

  char got[32] = {};
  EXPECT_EQ(read_whole(fd, got, 5, 6), 5);
  EXPECT_EQ(std::string(got, 5), "world");
  EXPECT_EQ(read_whole(fd, got, sizeof got, 6), 5);  // the end comes first
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);
  EXPECT_EQ(read_whole(fd, got, sizeof got), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(std::string(got, text.size()), text);
  std::fclose(file);
}

TEST(WholeIo, AWriteTheDeviceStopsTakingSaysHowFarItGot) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  int room = fcntl(fds[1], F_GETPIPE_SZ);
  ASSERT_GT(room, 0);
  std::string data(static_cast<size_t>(room) + 100, 'x');

  errno = 0;
  EXPECT_EQ(write_whole(fds[1], data.data(), data.size()), static_cast<size_t>(room));
  EXPECT_EQ(errno, EAGAIN);

  std::string drained(static_cast<size_t>(room), 0);
  EXPECT_EQ(read_whole(fds[0], drained.data(), drained.size()), room);
  EXPECT_EQ(write_whole(fds[1], data.data() + room, 100), 100u);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace vorn::linux_platform
