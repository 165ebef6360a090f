// Whole transfers: a buffer written or read all at once, again after an
// interrupted call and on from where a partial one stopped.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vorn::linux_platform {

// Writes the `len` bytes of `data` to `fd`. The count written: `len`, or
// fewer when a write failed (errno says why; ENOSPC when it took nothing).
size_t write_whole(int fd, const void* data, size_t len);

// Reads `len` bytes from `fd` into `out`, from offset `at` when it is 0 or
// more (the file's position stays), else from the file's position. The
// count read: fewer than `len` at the file's end; -1 when a read failed.
ssize_t read_whole(int fd, void* out, size_t len, off_t at = -1);

}  // namespace vorn::linux_platform
