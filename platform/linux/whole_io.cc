// Whole transfers for the files and pseudo-terminals of the platform: the
// retrying of interrupted and partial calls, said once.
#include "platform/linux/whole_io.h"

#include <unistd.h>

#include <cerrno>

namespace vorn::linux_platform {

size_t write_whole(int fd, const void* data, size_t len) {
  auto* p = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, p + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

ssize_t read_whole(int fd, void* out, size_t len, off_t at) {
  auto* p = static_cast<unsigned char*>(out);
  size_t got = 0;
  while (got < len) {
    ssize_t n = at >= 0 ? pread(fd, p + got, len - got, at + static_cast<off_t>(got))
                        : read(fd, p + got, len - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace vorn::linux_platform
