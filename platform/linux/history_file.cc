// Kept output on Linux: one file per process in the job table's directory,
// "history.A" (lower case, so never a logical name), mode 0600, opened
// without following links. Behind a header of two 64-bit words (the size
// kept, the bytes ever written) the data is a ring: byte n of the output
// stands at n modulo the size. Output is gathered per slot and written out
// when a batch is full or the loop is about to wait, so a flood costs a
// write per batch, not per chunk.
#include "platform/history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/linux_platform.h"

namespace vorn {
namespace {

constexpr int kSlots = 8;
constexpr int kBatchBytes = 8192;
constexpr off_t kDataAt = 16;

struct Header {
  uint64_t size;   // bytes kept at most
  uint64_t total;  // bytes ever written
};

struct History {
  int fd = -1;
  char letter = 0;
  uint64_t size = 0;
  uint64_t total = 0;     // written to the file so far
  int gathered = 0;       // bytes waiting in `batch`
  Status problem = SS_NORMAL;  // a failed write not yet returned
};

History histories[kSlots];
unsigned char batch[kSlots][kBatchBytes];

void file_name(char letter, char (&out)[16]) { std::snprintf(out, sizeof out, "history.%c", letter); }

bool pwrite_all(int fd, const unsigned char* data, size_t len, off_t at) {
  while (len > 0) {
    ssize_t n = pwrite(fd, data, len, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

// Puts `len` bytes into the ring after what it holds; only the newest `size`
// of them can matter. Then the header counts them, so a reader never counts
// bytes that are not there yet.
bool write_ring(History& h, const unsigned char* data, uint64_t len) {
  if (len > h.size) {
    h.total += len - h.size;
    data += len - h.size;
    len = h.size;
  }
  uint64_t at = h.total % h.size;
  uint64_t first = len < h.size - at ? len : h.size - at;
  if (!pwrite_all(h.fd, data, first, kDataAt + static_cast<off_t>(at))) return false;
  if (len > first && !pwrite_all(h.fd, data + first, len - first, kDataAt)) return false;
  h.total += len;
  Header header = {h.size, h.total};
  return pwrite_all(h.fd, reinterpret_cast<const unsigned char*>(&header), sizeof header, 0);
}

void flush_one(History& h, unsigned char* gathered) {
  if (h.gathered == 0) return;
  if (!write_ring(h, gathered, static_cast<uint64_t>(h.gathered)) && h.problem == SS_NORMAL)
    h.problem = errno_status(errno != 0 ? errno : EIO);
  h.gathered = 0;
}

// The job table directory the program made; -1 when it has none.
int created_table() {
  const char* path = linux_platform::created_job_table();
  if (path == nullptr) return -1;
  return open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool read_all_at(int fd, void* out, size_t len, off_t at) {
  auto* p = static_cast<unsigned char*>(out);
  while (len > 0) {
    ssize_t n = pread(fd, p, len, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
    at += n;
  }
  return true;
}

bool write_all(int fd, const unsigned char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Copies `len` bytes of the file from `at` to `out`.
bool copy_range(int fd, off_t at, uint64_t len, int out) {
  unsigned char chunk[16384];
  while (len > 0) {
    size_t n = len < sizeof chunk ? static_cast<size_t>(len) : sizeof chunk;
    if (!read_all_at(fd, chunk, n, at) || !write_all(out, chunk, n)) return false;
    at += static_cast<off_t>(n);
    len -= n;
  }
  return true;
}

// A history file the user alone can read: a regular file of ours, mode 0600.
bool private_file(int fd) {
  struct stat sb;
  return fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_uid == geteuid() &&
         (sb.st_mode & 077) == 0;
}

// Writes the ring of history file `fd` to `out`, oldest byte first.
Status copy_ring(int fd, int out, uint64_t* size) {
  Header header;
  if (!read_all_at(fd, &header, sizeof header, 0)) return SS_NONEXPR;  // not yet begun
  *size = header.size;
  if (header.size == 0) return SS_NORMAL;
  bool ok;
  if (header.total <= header.size) {
    ok = copy_range(fd, kDataAt, header.total, out);
  } else {
    uint64_t at = header.total % header.size;
    ok = copy_range(fd, kDataAt + static_cast<off_t>(at), header.size - at, out) &&
         copy_range(fd, kDataAt, at, out);
  }
  return ok ? SS_NORMAL : errno_status(errno != 0 ? errno : EIO);
}

}  // namespace

Status history_start(int slot, char letter, uint64_t size) {
  history_end(slot);
  int dir = created_table();
  if (dir < 0) return SS_NOLOGNAM;
  char name[16];
  file_name(letter, name);
  unlinkat(dir, name, 0);
  int fd = openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int err = errno;
  close(dir);
  if (fd < 0) return errno_status(err);
  History& h = histories[slot];
  h = History{fd, letter, size, 0, 0, SS_NORMAL};
  Header header = {size, 0};
  if (fchmod(fd, 0600) != 0 ||
      !pwrite_all(fd, reinterpret_cast<const unsigned char*>(&header), sizeof header, 0)) {
    err = errno;
    history_end(slot);
    return errno_status(err);
  }
  return SS_NORMAL;
}

Status history_add(int slot, const void* data, int count) {
  History& h = histories[slot];
  if (h.fd < 0 || h.size == 0 || count <= 0) return SS_NORMAL;
  if (h.gathered + count > kBatchBytes) flush_one(h, batch[slot]);
  if (count > kBatchBytes) {
    h.gathered = 0;
    if (!write_ring(h, static_cast<const unsigned char*>(data), static_cast<uint64_t>(count)) &&
        h.problem == SS_NORMAL)
      h.problem = errno_status(errno != 0 ? errno : EIO);
  } else {
    std::memcpy(batch[slot] + h.gathered, data, static_cast<size_t>(count));
    h.gathered += count;
  }
  Status problem = h.problem;
  h.problem = SS_NORMAL;
  return problem;
}

void history_flush() {
  for (int s = 0; s < kSlots; ++s)
    if (histories[s].fd >= 0) flush_one(histories[s], batch[s]);
}

void history_end(int slot) {
  History& h = histories[slot];
  if (h.fd < 0) return;
  close(h.fd);
  int dir = created_table();
  if (dir >= 0) {
    char name[16];
    file_name(h.letter, name);
    unlinkat(dir, name, 0);
    close(dir);
  }
  h = History{};
}

int history_snapshot(int slot) {
  History& h = histories[slot];
  if (h.fd < 0) return -1;
  flush_one(h, batch[slot]);
  int dir = created_table();
  if (dir < 0) return -1;
  char name[16];
  std::snprintf(name, sizeof name, "view.%c", h.letter);
  unlinkat(dir, name, 0);
  int fd = openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) unlinkat(dir, name, 0);
  close(dir);
  if (fd < 0) return -1;
  uint64_t size = 0;
  if (failed(copy_ring(h.fd, fd, &size)) || lseek(fd, 0, SEEK_SET) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace linux_platform {

int open_history_file(char letter, Status* status) {
  history_flush();
  int dir = created_table();
  if (dir < 0) {
    *status = SS_NOLOGNAM;
    return -1;
  }
  char name[16];
  file_name(letter, name);
  int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  int err = errno;
  close(dir);
  *status = fd >= 0 ? SS_NORMAL : err == ENOENT ? SS_NONEXPR : errno_status(err);
  return fd;
}

}  // namespace linux_platform

Status history_copy_out(const char* session, char letter, int out_fd, uint64_t* size) {
  *size = 0;
  int fd = -1;
  if (session != nullptr) {
    Status status = linux_platform::session_history(session, letter, &fd);
    if (failed(status)) return status;
  } else {
    Status status;
    int dir = linux_platform::open_named_job_table(&status);
    if (dir < 0) return status == SS_NOPRIV ? SS_NOPRIV : SS_NOLOGNAM;
    char name[16];
    file_name(letter, name);
    fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    close(dir);
    if (fd < 0) return err == ENOENT ? SS_NONEXPR : errno_status(err);
  }
  if (!private_file(fd)) {
    close(fd);
    return SS_NOPRIV;
  }
  Status status = copy_ring(fd, out_fd, size);
  close(fd);
  return status;
}

}  // namespace vorn
