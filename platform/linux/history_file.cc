// Kept output on Linux: one file per process in the job table's directory,
// "history.A" (lower case, so never a logical name), mode 0600, opened
// without following links. A header page holds four 64-bit words (the size
// kept, the bytes ever written, how far the write under way reaches, and why
// the history stopped growing); behind it the data is a ring: byte n of the
// output stands at n modulo the size. The program maps the ring a large
// piece at a time and makes a small window of the piece writable at once,
// in one call, taking its room first, so writing through the mapping never
// finds the disk full, the file takes room only as the history fills, and
// keeping a chunk costs a copy, no system call and no fault; readers see
// every byte at once, and only the window's pages are ever resident. A file
// made shorter under the mapping faults; that fault fails the write, and the
// history stops. A history that stops keeps its file and what it holds. A
// process that keeps nothing has an empty file, which only says that it
// exists.
#include "platform/history_file.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/linux/linux_platform.h"
#include "platform/linux/whole_io.h"
#include "platform/program_state.h"

namespace vorn {
namespace {

constexpr off_t kDataAt = 4096;            // the header has the first page
constexpr uint64_t kPieceBytes = 1 << 20;  // the part of the ring mapped at a time
constexpr uint64_t kWindowBytes = 32768;   // the part of a piece made writable at a time

struct Header {
  uint64_t size;     // bytes kept at most
  uint64_t total;    // bytes ever written
  uint64_t writing;  // the total once the write under way is done
  uint64_t stopped;  // why the history stopped growing (a status); 0 while it grows
};

struct History {
  int fd = -1;
  char letter = 0;
  uint64_t size = 0;
  uint64_t total = 0;              // the header's words as last written, also
  uint64_t writing = 0;            // once the header is no longer mapped
  Header* header = nullptr;        // mapped while the history grows; null otherwise
  unsigned char* piece = nullptr;  // the part of the file mapped, or null
  off_t piece_at = 0;              // its offset in the file
  uint64_t piece_bytes = 0;
  bool piece_has_room = false;     // all of the piece's room is taken
  off_t window_at = 0;             // the part of the piece made writable, as
  off_t window_end = 0;            // file offsets
  Status problem = SS_NORMAL;      // a failure not yet returned
};

History histories[kMaxSlots];

// Set while bytes go through a history's mappings: a SIGBUS then means that
// its file was made shorter under them, and ends that write, not the run.
volatile sig_atomic_t in_mapping = 0;
sigjmp_buf mapping_fault;

void file_name(char letter, char (&out)[16]) { std::snprintf(out, sizeof out, "history.%c", letter); }

uint64_t page_rounded(uint64_t n) { return (n + 4095) / 4096 * 4096; }

uint64_t file_bytes(const History& h) { return static_cast<uint64_t>(kDataAt) + page_rounded(h.size); }

void unmap_piece(History& h) {
  if (h.piece != nullptr) munmap(h.piece, h.piece_bytes);
  h.piece = nullptr;
  h.piece_bytes = 0;
  h.window_at = h.window_end = 0;
}

void unmap(History& h) {
  unmap_piece(h);
  if (h.header != nullptr) munmap(h.header, sizeof(Header));
  h.header = nullptr;
}

// Takes the room of `len` bytes at `at`; a file system that cannot say so
// ahead is written on trust.
bool take_room(int fd, off_t at, off_t len) {
  return fallocate(fd, 0, at, len) == 0 || errno == EOPNOTSUPP;
}

// Whether the history's file still has all of its length: one made shorter
// would fault on the next write through its mapping.
Status whole_file(const History& h) {
  struct stat sb;
  if (fstat(h.fd, &sb) != 0) return errno_status(errno);
  return static_cast<uint64_t>(sb.st_size) < file_bytes(h) ? SS_ENDOFFILE : SS_NORMAL;
}

// Why a page of the history's mapping could not be had: its file was made
// shorter, or else the file system had no room for it (one that cannot take
// room ahead).
Status fault_cause(const History& h) {
  return whole_file(h) == SS_NORMAL ? errno_status(ENOSPC) : SS_ENDOFFILE;
}

// Maps the piece of the file that holds offset `at`, none of it writable
// yet. A piece of the same size replaces the last one in place, in one call.
// Its pages are read in one at a time, never ahead: a page that comes in as
// part of a larger one is made writable at the cost of all of it, page by
// page, on a disk file system.
Status map_piece(History& h, off_t at) {
  off_t from = at / static_cast<off_t>(kPieceBytes) * static_cast<off_t>(kPieceBytes);
  uint64_t bytes = file_bytes(h) - static_cast<uint64_t>(from);
  if (bytes > kPieceBytes) bytes = kPieceBytes;
  Status whole = whole_file(h);
  if (failed(whole)) return whole;
  int flags = MAP_SHARED;
  void* place = nullptr;
  if (h.piece != nullptr && h.piece_bytes == bytes) {
    place = h.piece;
    flags |= MAP_FIXED;
  } else {
    unmap_piece(h);
  }
  void* p = mmap(place, bytes, PROT_READ | PROT_WRITE, flags, h.fd, from);
  if (p == MAP_FAILED) {
    if (place != nullptr) h.piece = nullptr;  // the old mapping is gone with the call
    return errno_status(errno);
  }
  h.piece = static_cast<unsigned char*>(p);
  h.piece_at = from;
  h.piece_bytes = bytes;
  h.window_at = h.window_end = from;
  madvise(p, bytes, MADV_RANDOM);
  // Room for the whole piece in one call; near a full disk, a window's at a time.
  h.piece_has_room = h.total >= h.size || take_room(h.fd, from, static_cast<off_t>(bytes));
  return SS_NORMAL;
}

// Makes the window of the piece that holds file offset `at` writable, in
// one call, and lets the last one go, so only a window's pages are ever
// resident. Until the ring has gone round, the window's room is taken first
// (with its piece's, or on its own), so writing through it never finds the
// disk full.
Status map_window(History& h, off_t at) {
  if (h.piece == nullptr || at < h.piece_at || at >= h.piece_at + static_cast<off_t>(h.piece_bytes)) {
    Status mapped = map_piece(h, at);
    if (failed(mapped)) return mapped;
  }
  off_t from = at / static_cast<off_t>(kWindowBytes) * static_cast<off_t>(kWindowBytes);
  off_t end = from + static_cast<off_t>(kWindowBytes);
  off_t piece_end = h.piece_at + static_cast<off_t>(h.piece_bytes);
  if (end > piece_end) end = piece_end;
  if (h.window_end > h.window_at)
    madvise(h.piece + (h.window_at - h.piece_at), static_cast<size_t>(h.window_end - h.window_at), MADV_DONTNEED);
  h.window_at = h.window_end = from;
  if (!h.piece_has_room && !take_room(h.fd, from, end - from)) return errno_status(errno);
  // Without the call (an older system) each page faults in as it is written.
  if (madvise(h.piece + (from - h.piece_at), static_cast<size_t>(end - from), MADV_POPULATE_WRITE) != 0 &&
      errno != EINVAL)
    return errno == EFAULT ? fault_cause(h) : errno_status(errno);
  h.window_end = end;
  return SS_NORMAL;
}

// Puts `len` bytes into the ring after what it holds; only the newest `size`
// of them can matter. The header says first how far the write will reach,
// so a reader knows which of the oldest bytes it may be writing over, and
// counts the bytes only once they are there.
Status write_ring(History& h, const unsigned char* data, uint64_t len) {
  uint64_t end = h.total + len;
  if (len > h.size) {
    data += len - h.size;
    len = h.size;
  }
  uint64_t total = end - len;
  h.writing = end;
  h.header->writing = end;
  std::atomic_thread_fence(std::memory_order_release);
  while (len > 0) {
    uint64_t at = total % h.size;
    off_t file_at = kDataAt + static_cast<off_t>(at);
    if (file_at < h.window_at || file_at >= h.window_end) {
      Status mapped = map_window(h, file_at);
      if (failed(mapped)) return mapped;
    }
    uint64_t room = static_cast<uint64_t>(h.window_end - file_at);
    uint64_t n = len;
    if (n > room) n = room;
    if (n > h.size - at) n = h.size - at;
    std::memcpy(h.piece + (file_at - h.piece_at), data, n);
    data += n;
    len -= n;
    total += n;
  }
  std::atomic_thread_fence(std::memory_order_release);
  h.header->total = end;
  h.total = end;
  return SS_NORMAL;
}

// write_ring, with a fault on the mappings failing the write.
Status write_guarded(History& h, const unsigned char* data, uint64_t len) {
  if (sigsetjmp(mapping_fault, 0) != 0) {
    // Left by a jump, the handler did not give the signal back, if it held it.
    in_mapping = 0;
    sigset_t bus;
    sigemptyset(&bus);
    sigaddset(&bus, SIGBUS);
    sigprocmask(SIG_UNBLOCK, &bus, nullptr);
    return fault_cause(h);
  }
  in_mapping = 1;
  Status status = write_ring(h, data, len);
  in_mapping = 0;
  return status;
}

// The history grows no more and keeps what it holds; its header, written
// anew, says why. A file made shorter holds nothing that can be trusted.
void stop(History& h, Status why) {
  unmap(h);
  h.problem = why;
  if (h.fd < 0) return;
  if (failed(whole_file(h))) {
    h.total = h.writing = 0;
    ftruncate(h.fd, 0);
  }
  Header stopped = {h.size, h.total, h.writing, why};
  // With no room for even that, a header of zeros still says it stopped.
  if (pwrite(h.fd, &stopped, sizeof stopped, 0) != static_cast<ssize_t>(sizeof stopped))
    ftruncate(h.fd, sizeof stopped);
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

// The header of history file `fd`; zeros where the file is too short to
// hold one.
Header header_of(int fd) {
  Header header{};
  if (pread(fd, &header, sizeof header, 0) < 0) header = Header{};
  return header;
}

// The one reader of a history file: copies its ring to `copy` (a file at its
// start), oldest byte first, while the program may be writing it. The total
// before the copy says which bytes it holds, and how far the writes reached
// after it which of the oldest were written over meanwhile: what is left is
// a stretch of the output with no gap, at *from in `copy`, kept->copied bytes
// long.
Status copy_ring(int fd, int copy, KeptHistory* kept, off_t* from) {
  *from = 0;
  struct stat sb;
  if (fstat(fd, &sb) != 0) return errno_status(errno);
  if (sb.st_size == 0) return SS_NORMAL;  // keeps none
  Header before = header_of(fd);
  kept->size = before.size;
  kept->stopped = before.stopped != 0 ? static_cast<Status>(before.stopped)
                  : before.size == 0  ? SS_ENDOFFILE
                                      : 0;
  if (before.size == 0) return SS_NORMAL;
  uint64_t oldest = before.total > before.size ? before.total - before.size : 0;
  uint64_t at = oldest % before.size;
  uint64_t first = before.total - oldest;
  if (first > before.size - at) first = before.size - at;
  if (!copy_range(fd, kDataAt + static_cast<off_t>(at), first, copy) ||
      !copy_range(fd, kDataAt, before.total - oldest - first, copy))
    return errno_status(errno != 0 ? errno : EIO);
  Header after = header_of(fd);
  uint64_t reached = after.writing > after.total ? after.writing : after.total;
  uint64_t start = reached > before.size ? reached - before.size : 0;
  if (start < oldest) start = oldest;
  if (start >= before.total) return SS_NORMAL;  // all of it written over: nothing left
  *from = static_cast<off_t>(start - oldest);
  kept->copied = before.total - start;
  return SS_NORMAL;
}

// Copies history file `fd` with copy_ring into an unnamed file and gives
// that file, or -1 with *status saying why. The copy goes into job table
// `dir` when there is one (the history's own file system, so the same kind
// of room), else, or when that has no room, into memory.
int copy_to_scratch(int fd, int dir, KeptHistory* kept, off_t* from, Status* status) {
  int copy = dir >= 0 ? openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
  if (copy >= 0) {
    *status = copy_ring(fd, copy, kept, from);
    if (!failed(*status)) return copy;
    close(copy);
  }
  copy = memfd_create("vorn-history", MFD_CLOEXEC);
  *status = copy < 0 ? errno_status(errno) : copy_ring(fd, copy, kept, from);
  if (!failed(*status)) return copy;
  if (copy >= 0) close(copy);
  return -1;
}

// Gives the file its room and maps its header; the errno on failure. The
// header is there before the file has its length, so a reader never finds
// one of zeros in a history that grows.
int prepare(History& h) {
  Header fresh = {h.size, 0, 0, 0};
  ssize_t n = pwrite(h.fd, &fresh, sizeof fresh, 0);
  if (n != static_cast<ssize_t>(sizeof fresh)) return n < 0 ? errno : EIO;
  if (ftruncate(h.fd, static_cast<off_t>(file_bytes(h))) != 0) return errno;
  if (!take_room(h.fd, 0, kDataAt)) return errno;
  void* p = mmap(nullptr, sizeof(Header), PROT_READ | PROT_WRITE, MAP_SHARED, h.fd, 0);
  if (p == MAP_FAILED) return errno;
  h.header = static_cast<Header*>(p);
  return 0;
}

// The slot of this program's process `letter` that has a history file.
History* history_of(char letter) {
  for (History& h : histories)
    if (h.fd >= 0 && h.letter == letter) return &h;
  return nullptr;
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
  if (fd < 0) {
    h.problem = errno_status(err);
    return h.problem;
  }
  if (fchmod(fd, 0600) != 0) err = errno;
  else if (size > 0) err = prepare(h);
  if (err != 0) {
    // The file stays, and says that the process keeps no history, and why.
    stop(h, errno_status(err));
    return h.problem;
  }
  return SS_NORMAL;
}

Status history_add(int slot, const void* data, int count) {
  History& h = histories[slot];
  if (h.header != nullptr && count > 0) {
    Status status = write_guarded(h, static_cast<const unsigned char*>(data), static_cast<uint64_t>(count));
    if (failed(status)) stop(h, status);
  }
  Status problem = h.problem;
  h.problem = SS_NORMAL;
  return problem;
}

void history_end(int slot) {
  History& h = histories[slot];
  unmap(h);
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
  KeptHistory kept;
  off_t from = 0;
  Status status;
  int fd = copy_to_scratch(h.fd, dir, &kept, &from, &status);
  if (dir >= 0) close(dir);
  if (fd >= 0 && ((kept.stopped != 0 && kept.copied == 0) || lseek(fd, from, SEEK_SET) != from)) {
    close(fd);
    return -1;
  }
  return fd;
}

namespace linux_platform {

void leave_mapping_fault() {
  if (in_mapping) siglongjmp(mapping_fault, 1);
}

int open_history_file(char letter, Status* status) {
  // Through the program's own descriptor, so a job table removed from
  // under it does not take its histories away.
  History* h = history_of(letter);
  if (h == nullptr) {
    *status = SS_NONEXPR;
    return -1;
  }
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", h->fd);
  int fd = open(self, O_RDONLY | O_CLOEXEC);
  *status = fd >= 0 ? SS_NORMAL : errno_status(errno);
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
  uint64_t total;
  uint64_t writing;
  Status problem;
};
StagedHistory staged[kMaxSlots];
bool staged_mapped[kMaxSlots];

void write_histories(StateWriter& w) {
  for (const History& h : histories) {
    w.value(StagedHistory{h.fd, h.letter, h.size, h.total, h.writing, h.problem});
    w.value(h.header != nullptr);
  }
}

bool read_histories(StateReader& r) {
  for (int slot = 0; slot < kMaxSlots; ++slot) {
    StagedHistory& h = staged[slot];
    bool& mapped = staged_mapped[slot];
    if (!r.value(&h) || !r.value(&mapped)) return false;
    if (h.fd >= 0 && !read_fd(r, h.fd)) return false;
    if (mapped && (h.fd < 0 || h.size == 0)) return r.refuse("a history mapped without its file");
  }
  return true;
}

void apply_histories() {
  for (int slot = 0; slot < kMaxSlots; ++slot) {
    const StagedHistory& from = staged[slot];
    History& h = histories[slot];
    h = History{};
    h.fd = from.fd;
    h.letter = from.letter;
    h.size = from.size;
    h.total = from.total;
    h.writing = from.writing;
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

Status history_copy_out(const char* session, char letter, int out_fd, KeptHistory* kept) {
  *kept = KeptHistory{};
  int fd = -1;
  int dir = -1;
  if (session != nullptr) {
    Status status = linux_platform::session_history(session, letter, &fd);
    if (failed(status)) return status;
  } else {
    Status status;
    dir = linux_platform::open_named_job_table(&status);
    if (dir < 0)
      return status == SS_NOPRIV || status == SS_NOLOGTAB || status == SS_NOSUCHFILE ? status
                                                                                     : SS_NOLOGNAM;
    fd = open_kept(dir, letter, &status);
    if (fd < 0) {
      close(dir);
      return status;
    }
  }
  int copy = -1;
  Status status = SS_NOPRIV;
  off_t from = 0;
  if (private_file(fd)) copy = copy_to_scratch(fd, dir, kept, &from, &status);
  if (!failed(status) && kept->copied > 0 && !copy_range(copy, from, kept->copied, out_fd))
    status = errno_status(errno != 0 ? errno : EIO);
  if (copy >= 0) close(copy);
  if (dir >= 0) close(dir);
  close(fd);
  return status;
}

}  // namespace vorn
