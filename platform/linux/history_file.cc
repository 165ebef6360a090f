// Kept output on Linux: one file per process in the job table's directory,
// "history.A" (lower case, so never a logical name), mode 0600, opened
// without following links. A header page holds two 64-bit words (the size
// kept, the bytes ever written); behind it the data is a ring: byte n of the
// output stands at n modulo the size. Each part's room is taken before it is
// mapped, so writing through the mapping never finds the disk full, and the
// file takes room only as the history fills. The program writes through a
// small mapped window of the ring and the mapped header, so keeping a chunk
// costs a copy, no system call, and readers see every byte at once; only
// the window's pages are ever resident. A process that keeps nothing has an
// empty file, which only says that it exists.
#include "platform/history_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/linux_platform.h"
#include "platform/linux/whole_io.h"
#include "state/program_state.h"

namespace vorn {
namespace {

constexpr int kSlots = 8;
constexpr off_t kDataAt = 4096;           // the header has the first page
constexpr uint64_t kWindowBytes = 16384;  // the part of the ring mapped at a time

struct Header {
  uint64_t size;   // bytes kept at most
  uint64_t total;  // bytes ever written
};

struct History {
  int fd = -1;
  char letter = 0;
  uint64_t size = 0;
  Header* header = nullptr;         // mapped; null with no file
  unsigned char* window = nullptr;  // mapped part of the file, or null
  off_t window_at = 0;              // its offset in the file
  uint64_t window_bytes = 0;
  Status problem = SS_NORMAL;  // a failure not yet returned
};

History histories[kSlots];

void file_name(char letter, char (&out)[16]) { std::snprintf(out, sizeof out, "history.%c", letter); }

uint64_t page_rounded(uint64_t n) { return (n + 4095) / 4096 * 4096; }

void unmap_window(History& h) {
  if (h.window != nullptr) munmap(h.window, h.window_bytes);
  h.window = nullptr;
  h.window_bytes = 0;
}

// Takes the room of `len` bytes at `at`; a file system that cannot say so
// ahead is written on trust.
bool take_room(int fd, off_t at, off_t len) {
  return fallocate(fd, 0, at, len) == 0 || errno == EOPNOTSUPP;
}

// Maps the window that holds file offset `at`; false when it cannot be
// mapped. Once the ring has gone round, all of its room is taken; a window of
// the same size replaces the last one in place, in one call.
bool map_window(History& h, off_t at) {
  off_t from = at / static_cast<off_t>(kWindowBytes) * static_cast<off_t>(kWindowBytes);
  uint64_t file_end = static_cast<uint64_t>(kDataAt) + page_rounded(h.size);
  uint64_t bytes = file_end - static_cast<uint64_t>(from);
  if (bytes > kWindowBytes) bytes = kWindowBytes;
  if (h.header->total < h.size && !take_room(h.fd, from, static_cast<off_t>(bytes))) return false;
  int flags = MAP_SHARED | MAP_POPULATE;
  void* place = nullptr;
  if (h.window != nullptr && h.window_bytes == bytes) {
    place = h.window;
    flags |= MAP_FIXED;
  } else {
    unmap_window(h);
  }
  void* p = mmap(place, bytes, PROT_READ | PROT_WRITE, flags, h.fd, from);
  if (p == MAP_FAILED) {
    if (place != nullptr) h.window = nullptr;  // the old mapping is gone with the call
    return false;
  }
  h.window = static_cast<unsigned char*>(p);
  h.window_at = from;
  h.window_bytes = bytes;
  return true;
}

// Puts `len` bytes into the ring after what it holds; only the newest `size`
// of them can matter. Then the header counts them, so a reader never counts
// bytes that are not there yet.
bool write_ring(History& h, const unsigned char* data, uint64_t len) {
  uint64_t total = h.header->total;
  if (len > h.size) {
    total += len - h.size;
    data += len - h.size;
    len = h.size;
  }
  while (len > 0) {
    uint64_t at = total % h.size;
    off_t file_at = kDataAt + static_cast<off_t>(at);
    if (h.window == nullptr || file_at < h.window_at ||
        file_at >= h.window_at + static_cast<off_t>(h.window_bytes)) {
      if (!map_window(h, file_at)) return false;
    }
    uint64_t room = static_cast<uint64_t>(h.window_at) + h.window_bytes - static_cast<uint64_t>(file_at);
    uint64_t n = len;
    if (n > room) n = room;
    if (n > h.size - at) n = h.size - at;
    std::memcpy(h.window + (file_at - h.window_at), data, n);
    data += n;
    len -= n;
    total += n;
  }
  std::atomic_thread_fence(std::memory_order_release);
  h.header->total = total;
  return true;
}

// The job table directory the program made; -1 when it has none.
int created_table() {
  const char* path = linux_platform::created_job_table();
  if (path == nullptr) return -1;
  return open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Copies `len` bytes of the file from `at` to `out`: inside the system when
// `out` is a file (a large history for the pager costs no time to speak
// of), else through a small buffer.
bool copy_range(int fd, off_t at, uint64_t len, int out) {
  while (len > 0) {
    ssize_t n = copy_file_range(fd, &at, out, nullptr, static_cast<size_t>(len), 0);
    if (n <= 0) break;
    len -= static_cast<uint64_t>(n);
  }
  unsigned char chunk[16384];
  while (len > 0) {
    size_t n = len < sizeof chunk ? static_cast<size_t>(len) : sizeof chunk;
    if (linux_platform::read_whole(fd, chunk, n, at) != static_cast<ssize_t>(n) ||
        linux_platform::write_whole(out, chunk, n) != n)
      return false;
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

// Opens process `letter`'s history file in job table `dir` for reading, never
// through a link nor waiting on anything but a file; -1 with *status set
// (SS_NONEXPR: there is none; SS_NOPRIV: a link stands in its place).
int open_kept(int dir, char letter, Status* status) {
  char name[16];
  file_name(letter, name);
  int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  int err = errno;
  *status = fd >= 0       ? SS_NORMAL
            : err == ENOENT ? SS_NONEXPR
            : err == ELOOP  ? SS_NOPRIV
                            : errno_status(err);
  return fd;
}

// Writes the ring of history file `fd` to `out`, oldest byte first.
Status copy_ring(int fd, int out, uint64_t* size) {
  struct stat sb;
  if (fstat(fd, &sb) == 0 && sb.st_size == 0) {
    *size = 0;  // keeps none
    return SS_NORMAL;
  }
  Header header;
  ssize_t got = linux_platform::read_whole(fd, &header, sizeof header, 0);
  if (got != static_cast<ssize_t>(sizeof header)) return SS_NONEXPR;  // not yet begun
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

// Gives the file its room and maps its header; the errno on failure.
int prepare(History& h) {
  if (ftruncate(h.fd, kDataAt + static_cast<off_t>(page_rounded(h.size))) != 0) return errno;
  if (!take_room(h.fd, 0, kDataAt)) return errno;
  void* p = mmap(nullptr, sizeof(Header), PROT_READ | PROT_WRITE, MAP_SHARED, h.fd, 0);
  if (p == MAP_FAILED) return errno;
  h.header = static_cast<Header*>(p);
  h.header->total = 0;
  h.header->size = h.size;
  return 0;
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
  int err = fd < 0 ? errno : 0;
  close(dir);
  History& h = histories[slot];
  h = History{};
  h.letter = letter;
  h.size = size;
  h.fd = fd;
  if (fd < 0 || fchmod(fd, 0600) != 0 || (size > 0 && (err = prepare(h)) != 0)) {
    if (fd >= 0 && err == 0) err = errno;
    Status why = errno_status(err);
    history_end(slot);
    histories[slot].problem = why;
    return why;
  }
  return SS_NORMAL;
}

Status history_add(int slot, const void* data, int count) {
  History& h = histories[slot];
  if (h.header != nullptr && h.size > 0 && count > 0 &&
      !write_ring(h, static_cast<const unsigned char*>(data), static_cast<uint64_t>(count))) {
    // A ring that cannot be mapped keeps no more, rather than a part.
    Status why = errno_status(errno != 0 ? errno : EIO);
    history_end(slot);
    h.problem = why;
  }
  Status problem = h.problem;
  h.problem = SS_NORMAL;
  return problem;
}

void history_end(int slot) {
  History& h = histories[slot];
  unmap_window(h);
  if (h.header != nullptr) munmap(h.header, sizeof(Header));
  if (h.fd >= 0) {
    close(h.fd);
    int dir = created_table();
    if (dir >= 0) {
      char name[16];
      file_name(h.letter, name);
      unlinkat(dir, name, 0);
      close(dir);
    }
  }
  h = History{};
}

int history_snapshot(int slot) {
  History& h = histories[slot];
  if (h.fd < 0) return -1;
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
  int dir = created_table();
  if (dir < 0) {
    *status = SS_NOLOGNAM;
    return -1;
  }
  int fd = open_kept(dir, letter, status);
  close(dir);
  return fd;
}

// ---------------------------------------------------------------- the state

namespace {

// Each history travels as its file and what is known of it; the new program
// maps the file's header again, and its windows as it writes.
struct StagedHistory {
  int fd;
  char letter;
  uint64_t size;
  Status problem;
};
StagedHistory staged[kSlots];
bool staged_mapped[kSlots];

void write_histories(StateWriter& w) {
  for (const History& h : histories) {
    w.value(StagedHistory{h.fd, h.letter, h.size, h.problem});
    w.value(h.header != nullptr);
  }
}

bool read_histories(StateReader& r) {
  for (int slot = 0; slot < kSlots; ++slot) {
    StagedHistory& h = staged[slot];
    bool& mapped = staged_mapped[slot];
    if (!r.value(&h) || !r.value(&mapped)) return false;
    if (h.fd >= 0 && !read_fd(r, h.fd)) return false;
    if (mapped && (h.fd < 0 || h.size == 0)) return r.refuse("a history mapped without its file");
  }
  return true;
}

void apply_histories() {
  for (int slot = 0; slot < kSlots; ++slot) {
    const StagedHistory& from = staged[slot];
    History& h = histories[slot];
    h = History{};
    h.fd = from.fd;
    h.letter = from.letter;
    h.size = from.size;
    h.problem = from.problem;
    if (!staged_mapped[slot]) continue;
    void* p = mmap(nullptr, sizeof(Header), PROT_READ | PROT_WRITE, MAP_SHARED, h.fd, 0);
    if (p != MAP_FAILED)
      h.header = static_cast<Header*>(p);
    else
      h.problem = errno_status(errno);  // said once, by the next add, as any failure is
  }
}

}  // namespace

const StateSection histories_state = {
    .name = "histories", .write = write_histories, .read = read_histories, .apply = apply_histories};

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
    if (dir < 0) return status == SS_NOPRIV || status == SS_NOLOGTAB ? status : SS_NOLOGNAM;
    fd = open_kept(dir, letter, &status);
    close(dir);
    if (fd < 0) return status;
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
