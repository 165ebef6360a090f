// Pseudo-terminals: creation with the user's saved characteristics, posted
// reads, non-blocking writes, the XON request, the end of whatever runs on
// them, and their buffer blocks.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal.h"
#include "platform/linux/whole_io.h"
#include "platform/program_state.h"
#include "platform/pty.h"
#include "platform/terminal.h"
#include "platform/timers.h"

namespace vorn {
namespace linux_platform {
namespace {

struct Pty {
  int master = -1;         // the channel; -1 = entry free
  int slave = -1;          // held until a process of its own has the terminal side
  char device[32] = "";
  // The posted read.
  bool read_posted = false;
  Ast read_ast = nullptr;
  int read_prm = 0;
  unsigned char* read_buffer = nullptr;  // header; data behind it
  int read_length = 0;
  bool eof = false;        // the terminal side is closed: nothing more to read
  bool more = false;       // output read ahead is left, or the last read filled its buffer: more is likely
  bool full = false;       // the last read from the system filled its buffer
  // Output read from the system ahead of the posted reads, handed out to them
  // in order. Only a posted read reads from the system, so a process whose
  // output is not taken still blocks as soon as the system's buffer is full.
  unsigned char* ahead = nullptr;  // kAheadBytes: its entry's row of read_ahead
  int ahead_start = 0;
  int ahead_end = 0;
  // The XON request.
  Iosb* xon_iosb = nullptr;
  Ast xon_ast = nullptr;
  int xon_prm = 0;
  // The end of a subprocess, delivered after the output already readable,
  // or at once when it was killed after it had been reaped.
  Ast end_ast = nullptr;
  int end_prm = 0;
  pid_t end_pid = 0;
  bool end_at_once = false;
  // A top-level login: started by the first carriage return, its end is a hang-up.
  Ast hangup = nullptr;
  int hangup_prm = 0;
  bool login_started = false;
  // Its size while it is made a row shorter for a redraw; no rows otherwise.
  winsize redraw_size{};
  int redraw_stale = 0;       // output the system held already when it was made shorter
  bool redraw_again = false;  // the program did not answer in time: redraw at its next output
};

constexpr int kMaxPtys = 16;
Pty ptys[kMaxPtys];
// Apart from the entries, so that starting the program, or an entry never
// used, touches none of their pages.
constexpr int kAheadBytes = 4096;
unsigned char read_ahead[kMaxPtys][kAheadBytes];
bool poller_added = false;

// The blocks lent by lib_get_vm_page, so that a handed-over run has them too.
struct Block {
  void* base = nullptr;
  int pages = 0;
};
constexpr int kMaxBlocks = 32;
constexpr int kMaxBlockPages = 64;
Block lent[kMaxBlocks];

void* map_pages(int count) {
  void* block = mmap(nullptr, static_cast<size_t>(count) * kPageBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

Pty* pty_of(Channel chan) {
  for (Pty& p : ptys)
    if (p.master >= 0 && p.master == chan) return &p;
  return nullptr;
}

// Completes the outstanding XON request, if any, with `status`.
void finish_xon(Pty& p, Status status) {
  if (p.xon_ast == nullptr) return;
  if (p.xon_iosb != nullptr) *p.xon_iosb = Iosb{static_cast<uint16_t>(status), 0, 0};
  Ast ast = p.xon_ast;
  p.xon_ast = nullptr;
  queue_ast(ast, p.xon_prm);
}

// Delivers a completed read: status and count into the header, then the routine.
void finish_read(Pty& p, Status status, int count) {
  auto* header = reinterpret_cast<PtdBufferHeader*>(p.read_buffer);
  header->status = static_cast<uint16_t>(status);
  header->count = static_cast<uint16_t>(count);
  p.read_posted = false;
  queue_ast(p.read_ast, p.read_prm);
}

// The process on the pseudo-terminal has gone: its end routine, once.
void deliver_end(Pty& p) {
  if (p.end_ast != nullptr) {
    Ast ast = p.end_ast;
    p.end_ast = nullptr;
    queue_ast(ast, p.end_prm);
  } else if (p.hangup != nullptr && p.login_started) {
    Ast ast = p.hangup;
    p.hangup = nullptr;
    queue_ast(ast, p.hangup_prm);
  }
}

// Fills the posted read from the output read ahead.
void hand_out(Pty& p) {
  int n = p.ahead_end - p.ahead_start;
  if (n > p.read_length - 4) n = p.read_length - 4;
  std::memcpy(p.read_buffer + 4, p.ahead + p.ahead_start, static_cast<size_t>(n));
  p.ahead_start += n;
  p.more = p.ahead_start < p.ahead_end || p.full;
  finish_read(p, SS_NORMAL, n);
}

// A program that keeps its own picture of the screen (a curses program)
// draws only what it thinks changed when a window-size signal brings the size
// it had; a size that really changed makes it draw everything. So the window
// is made a row shorter, which signals the program, and given back once the
// program has answered (its output after the change), which signals it
// again: its last drawing is whole and at its size. Given back before it
// answered, both signals would merge into none, so a program that does not
// answer in kAnswerMs (stopped, or starved of the processor) gets the size
// back then and is asked again at its next output.
constexpr int64_t kAnswerMs = 500;

void give_window_back(int chan);

// The output the system holds for the program, not read yet.
int unread_output(const Pty& p) {
  int held = 0;
  return ioctl(p.master, FIONREAD, &held) == 0 ? held : 0;
}

// The pseudo-terminal gets the user's window again, or the size it had when
// it was made shorter if there is no user's window.
void give_back(Pty& p) {
  winsize ws = current_window();
  if (ws.ws_row == 0) ws = p.redraw_size;
  p.redraw_size = winsize{};
  sys_cantim(give_window_back, p.master);
  ioctl(p.master, TIOCSWINSZ, &ws);
}

// The answer's time is up. An answer may be in, unread because this program
// was busy: output beyond what the system held at the change. Only with none
// is the redraw asked for again, at the next output.
void give_window_back(int chan) {
  Pty* p = pty_of(chan);
  if (p == nullptr || p->redraw_size.ws_row == 0) return;
  p->redraw_again = unread_output(*p) <= p->redraw_stale;
  give_back(*p);
}

Status start_redraw(Pty& p) {
  p.redraw_again = false;
  pid_t group = tcgetpgrp(p.master);
  // No group (-1), or none that could be the terminal's own: 0 and 1 would
  // name this program's own group and every process.
  if (group <= 1) return SS_NORMAL;
  if (p.redraw_size.ws_row != 0) return SS_NORMAL;  // one is under way
  winsize ws{};
  if (ioctl(p.master, TIOCGWINSZ, &ws) != 0 || ws.ws_row < 2) {
    if (kill(-group, SIGWINCH) != 0 && errno != ESRCH) return errno_status(errno);
    return SS_NORMAL;
  }
  int held = unread_output(p);
  winsize shorter = ws;
  shorter.ws_row = static_cast<unsigned short>(ws.ws_row - 1);
  if (ioctl(p.master, TIOCSWINSZ, &shorter) != 0) return errno_status(errno);
  p.redraw_size = ws;
  p.redraw_stale = held;
  Status s = sys_setimr(kAnswerMs, give_window_back, p.master);
  if ((s & 1) == 0) give_back(p);
  return SS_NORMAL;
}

// `n` bytes of the program's output have been read: an answer to a redraw
// under way once they are newer than the change, or the moment to ask again
// for one that came too late.
void redraw_output(Pty& p, int n) {
  if (p.redraw_size.ws_row != 0) {
    if (n <= p.redraw_stale) {
      p.redraw_stale -= n;
      return;
    }
    give_back(p);
    return;
  }
  if (p.redraw_again) start_redraw(p);
}

// Tries the posted read; returns whether output was delivered.
bool try_read(Pty& p) {
  if (p.ahead_start == p.ahead_end) {
    ssize_t n = read(p.master, p.ahead, kAheadBytes);
    if (n <= 0) {
      p.more = p.full = false;
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
      p.eof = true;  // EIO or end of file: the terminal side has closed
      return false;
    }
    redraw_output(p, static_cast<int>(n));
    p.ahead_start = 0;
    p.ahead_end = static_cast<int>(n);
    p.full = n == kAheadBytes;
    p.more = p.full;
  }
  hand_out(p);
  return true;
}

// A subprocess's end waits behind the output already readable on its posted
// read; once none is left it is delivered.
void settle_end(Pty& p) {
  if (!p.end_at_once && p.read_posted && !p.eof && try_read(p)) return;
  deliver_end(p);
}

// Writes data[*written, end) into a side of a pseudo-terminal, as far as it takes it.
Status write_input(int fd, const char* data, int end, int* written) {
  if (*written >= end) return SS_NORMAL;
  size_t left = static_cast<size_t>(end - *written);
  *written += static_cast<int>(write_whole(fd, data + *written, left));
  if (*written == end) return SS_NORMAL;
  return errno == EAGAIN ? SS_DATAOVERUN : errno_status(errno);
}

// The pseudo-terminal whose output the user watches (ptd_prefer), or 0. Its
// output is served first. While it is busy (output came within the last
// kBusyMs) the others are not even looked at, but for a turn once every
// kBackgroundEvery of its chunks: each chunk of a flood costs the system's
// terminal work too, which the watched output would wait behind. Once it
// rests they have every round, kBackgroundChunks chunks in each, so that
// the loop still looks at the keyboard often.
Channel preferred = 0;
constexpr int kBusyMs = 3;
constexpr int kBackgroundEvery = 32;
constexpr int kBackgroundChunks = 1;
int64_t busy_until = -1;  // clock_milliseconds() until which the preferred counts as busy
int chunks_since_background = 0;
int next_background = 0;  // where the next turn's hand-outs begin

void preferred_had_output(int64_t now) { busy_until = now + kBusyMs; }

// Whether the others have their turn in this round, given whether the
// preferred one had output in it. Off their turn, the wait is asked to end
// when the preferred one would stop counting as busy.
bool background_turn(bool served) {
  if (preferred == 0) return true;
  int64_t now = clock_milliseconds();
  if (served) preferred_had_output(now);
  if (now >= busy_until) return true;
  if (served && ++chunks_since_background >= kBackgroundEvery) {
    chunks_since_background = 0;
    return true;
  }
  if (!served) look_again_by(busy_until);
  return false;
}

// Adds the pseudo-terminal's entry to the wait; with `read`, for output too.
void watch(const Pty& p, bool read, pollfd* fds, int* n, int room) {
  if (*n == room) return;
  short events = 0;
  if (read && p.read_posted && !p.eof) events |= POLLIN;
  if (p.xon_ast != nullptr) events |= POLLOUT;
  // A hang-up is reported whatever is asked for; watch for it only while
  // someone waits for it, or the loop would spin on a closed terminal side.
  bool watch_hangup = p.hangup != nullptr && p.login_started && !p.eof;
  if (events != 0 || watch_hangup) fds[(*n)++] = pollfd{p.master, events, 0};
}

// Whether the preferred pseudo-terminal had output: tried every round, not
// only behind a full read, since what came meanwhile is what the user waits for.
bool serve_preferred(Pty* p, pollfd* fds, int* n, int room) {
  if (p == nullptr) return false;
  if (p->end_ast != nullptr) settle_end(*p);  // queues a routine: the wait does not block
  if (p->read_posted && !p->eof) {
    if (try_read(*p)) return true;
    // The terminal side has closed: its end comes after the output, as a
    // hang-up seen by the wait would bring it.
    if (p->eof) deliver_end(*p);
  }
  watch(*p, true, fds, n, room);
  return false;
}

// A background read left out waits for a round that has queued a routine
// already, or for the time asked of the wait: never for good.
int collect(pollfd* fds, int room) {
  int n = 0;
  Pty* first = preferred != 0 ? pty_of(preferred) : nullptr;
  bool turn = background_turn(serve_preferred(first, fds, &n, room));
  int handed = 0;
  int start = next_background;
  for (int k = 0; k < kMaxPtys; ++k) {
    int i = (start + k) % kMaxPtys;
    Pty& p = ptys[i];
    if (p.master < 0 || &p == first) continue;
    if (p.end_ast != nullptr) settle_end(p);  // queues a routine: the wait does not block
    bool may_read = turn && handed < kBackgroundChunks;
    // Behind a full read more output is likely: hand it out now, without a wait.
    if (may_read && p.more && p.read_posted && !p.eof && try_read(p)) {
      ++handed;
      next_background = (i + 1) % kMaxPtys;
      continue;
    }
    watch(p, may_read, fds, &n, room);
  }
  return n;
}

void dispatch(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i) {
    Pty* p = pty_of(fds[i].fd);
    if (p == nullptr || fds[i].revents == 0) continue;
    if (fds[i].revents & POLLOUT) finish_xon(*p, SS_NORMAL);
    if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
      bool delivered = p->read_posted && !p->eof && try_read(*p);
      if (delivered && p->master == preferred) preferred_had_output(clock_milliseconds());
      // Output still readable is delivered first; the end comes after it.
      if (!delivered && (p->eof || (fds[i].revents & (POLLHUP | POLLERR)))) {
        p->eof = true;
        deliver_end(*p);
      }
    }
  }
}

// Starts the login; one that cannot start says why on its terminal and
// hangs it up, so its slot ends as that of a login that exits at once.
void call_login(Pty& p) {
  p.login_started = true;
  char why[512];
  if (start_login(p.device, why, sizeof why)) return;
  if (p.slave >= 0) {
    int ignored = 0;
    write_input(p.slave, why, static_cast<int>(std::strlen(why)), &ignored);
    close(p.slave);
    p.slave = -1;
  }
}

void add_poller_once() {
  if (poller_added) return;
  poller_added = true;
  add_poller(Poller{collect, dispatch});
}

}  // namespace

// A size the user gave makes every program draw whole: a redraw under way or
// waiting is not needed any more.
void resize_pseudo_terminals(const winsize& ws) {
  for (Pty& p : ptys) {
    if (p.master < 0) continue;
    if (p.redraw_size.ws_row != 0) sys_cantim(give_window_back, p.master);
    p.redraw_size = winsize{};
    p.redraw_again = false;
    ioctl(p.master, TIOCSWINSZ, &ws);
  }
}

Channel pseudo_terminal_named(const char* device) {
  for (Pty& p : ptys)
    if (p.master >= 0 && std::strcmp(p.device, device) == 0) return p.master;
  return 0;
}

void subprocess_ended(Channel chan, pid_t pid, Ast completion, int astprm) {
  Pty* p = pty_of(chan);
  if (p == nullptr) {
    queue_ast(completion, astprm);
    return;
  }
  p->end_ast = completion;
  p->end_prm = astprm;
  p->end_pid = pid;
  // The loop settles it before its next wait (settle_end).
}

bool end_subprocess_at_once(pid_t pid) {
  for (Pty& p : ptys) {
    if (p.master < 0 || p.end_ast == nullptr || p.end_pid != pid) continue;
    p.end_at_once = true;
    return true;
  }
  return false;
}

void release_terminal_side(Channel chan) {
  Pty* p = pty_of(chan);
  if (p != nullptr && p->slave >= 0) {
    close(p->slave);
    p->slave = -1;
  }
}

}  // namespace linux_platform

using namespace linux_platform;

Status ptd_create(Channel* chan, const TermChars* chr, Ast hangup, int astprm, void*, void*) {
  Pty* p = nullptr;
  for (Pty& candidate : ptys)
    if (candidate.master < 0) {
      p = &candidate;
      break;
    }
  if (p == nullptr) return SS_NOSLOT;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) return errno == EAGAIN || errno == ENOSPC ? SS_NOSLOT : errno_status(errno);
  char device[32];
  int slave = -1;
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, device, sizeof device) != 0 ||
      (slave = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
    Status s = errno_status(errno);
    close(master);
    return s;
  }
  // The terminal side gets the user's characteristics as found at start, and
  // the user's window as it is now.
  const auto* saved = reinterpret_cast<const termios*>(chr->device_state);
  if (saved->c_cflag != 0) tcsetattr(slave, TCSANOW, saved);
  winsize ws = current_window();
  if (ws.ws_row == 0) {
    ws.ws_row = static_cast<unsigned short>(chr->basic >> 24);
    ws.ws_col = chr->width;
  }
  ioctl(master, TIOCSWINSZ, &ws);
  *p = Pty{};
  p->ahead = read_ahead[p - ptys];
  p->master = master;
  p->slave = slave;
  std::strcpy(p->device, device);
  p->hangup = hangup;
  p->hangup_prm = astprm;
  add_poller_once();
  *chan = master;
  return SS_NORMAL;
}

Status ptd_read(Channel chan, Ast ast, int astprm, void* buffer, int length) {
  Pty* p = pty_of(chan);
  if (p == nullptr) return SS_IVCHAN;
  if (length <= 4) return SS_BADPARAM;
  p->read_posted = true;
  p->read_ast = ast;
  p->read_prm = astprm;
  p->read_buffer = static_cast<unsigned char*>(buffer);
  p->read_length = length;
  return SS_NORMAL;
}

Status ptd_write(Channel chan, Ast ast, int astprm, void* buffer, int length) {
  Pty* p = pty_of(chan);
  if (p == nullptr) return SS_IVCHAN;
  auto* header = static_cast<PtdBufferHeader*>(buffer);
  const char* data = static_cast<const char*>(buffer) + 4;
  int written = 0;
  Status status = SS_NORMAL;
  const char* cr = static_cast<const char*>(std::memchr(data, '\r', length));
  if (p->hangup != nullptr && !p->login_started && cr != nullptr) {
    // The first carriage return calls the login; it is the login's own to
    // answer. What comes before and after it is typed ahead for the login.
    int at = static_cast<int>(cr - data);
    status = write_input(p->master, data, at, &written);
    if (!failed(status)) {
      call_login(*p);
      ++written;
    }
  }
  if (!failed(status)) status = write_input(p->master, data, length, &written);
  header->status = static_cast<uint16_t>(status);
  header->count = static_cast<uint16_t>(written);
  if (ast == nullptr) return status;
  queue_ast(ast, astprm);
  return SS_NORMAL;
}

Status ptd_cancel(Channel chan) {
  Pty* p = pty_of(chan);
  if (p == nullptr) return SS_IVCHAN;
  p->read_posted = false;
  // Someone may be asleep until the XON comes: it must hear that none will.
  finish_xon(*p, SS_ABORT);
  return SS_NORMAL;
}

Status ptd_delete(Channel chan) {
  Pty* p = pty_of(chan);
  if (p == nullptr) return SS_IVCHAN;
  if (preferred == chan) preferred = 0;  // the number may name a new one later
  if (p->redraw_size.ws_row != 0) sys_cantim(give_window_back, chan);
  finish_xon(*p, SS_ABORT);
  if (p->slave >= 0) close(p->slave);
  close(p->master);
  *p = Pty{};
  return SS_NORMAL;
}

Status ptd_read_left(Channel chan, void* buffer, int length) {
  auto* header = static_cast<PtdBufferHeader*>(buffer);
  header->status = SS_NORMAL;
  header->count = 0;
  Pty* p = pty_of(chan);
  if (p == nullptr) return SS_IVCHAN;
  if (length <= 4) return SS_BADPARAM;
  unsigned char* data = static_cast<unsigned char*>(buffer) + 4;
  int room = length - 4;
  int n = p->ahead_end - p->ahead_start;
  if (n > 0) {
    if (n > room) n = room;
    std::memcpy(data, p->ahead + p->ahead_start, static_cast<size_t>(n));
    p->ahead_start += n;
  } else {
    // After a hang-up the system still hands out what was written before it.
    ssize_t got;
    do got = read(p->master, data, static_cast<size_t>(room));
    while (got < 0 && errno == EINTR);
    n = got > 0 ? static_cast<int>(got) : 0;
  }
  header->count = static_cast<uint16_t>(n);
  return SS_NORMAL;
}

Status ptd_prefer(Channel chan) {
  if (chan != 0 && pty_of(chan) == nullptr) return SS_IVCHAN;
  preferred = chan;
  return SS_NORMAL;
}

Status ptd_redraw(Channel chan) {
  Pty* p = pty_of(chan);
  if (p == nullptr) return SS_IVCHAN;
  return start_redraw(*p);
}

Status sys_getdvi_devnam(Channel chan, char* buf, int buflen) {
  Pty* p = pty_of(chan);
  if (p == nullptr) return SS_IVCHAN;
  if (static_cast<int>(std::strlen(p->device)) >= buflen) return SS_BADPARAM;
  std::strcpy(buf, p->device);
  return SS_NORMAL;
}

Status sys_qio_setmode_xon(Channel chan, Iosb* iosb, Ast ast, int astprm) {
  Pty* p = pty_of(chan);
  if (p == nullptr) return SS_IVCHAN;
  p->xon_iosb = iosb;
  p->xon_ast = ast;
  p->xon_prm = astprm;
  return SS_NORMAL;
}

Status lib_get_vm_page(int count, void** base) {
  *base = nullptr;
  Block* free_entry = std::find_if(lent, lent + kMaxBlocks, [](const Block& b) { return b.base == nullptr; });
  if (free_entry == lent + kMaxBlocks || count <= 0 || count > kMaxBlockPages) return LIB_INSVIRMEM;
  void* block = map_pages(count);
  if (block == nullptr) return LIB_INSVIRMEM;
  *free_entry = Block{block, count};
  *base = block;
  return SS_NORMAL;
}

Status lib_free_vm_page(int count, void* base) {
  if (base == nullptr) return SS_BADPARAM;
  for (Block& b : lent)
    if (b.base == base) b = Block{};
  return munmap(base, static_cast<size_t>(count) * kPageBytes) == 0 ? SS_NORMAL
                                                                      : errno_status(errno);
}

// ---------------------------------------------------------------- the state

namespace linux_platform {
namespace {

// The blocks travel first, whole, so that every address into them can.
Block staged_blocks[kMaxBlocks];

void write_blocks(StateWriter& w) {
  StateBlock list[kMaxBlocks];
  int n = 0;
  for (const Block& b : lent)
    if (b.base != nullptr) list[n++] = StateBlock{b.base, static_cast<uint32_t>(b.pages * kPageBytes)};
  w.value(n);
  for (int i = 0; i < n; ++i) {
    w.u32(list[i].size / kPageBytes);
    w.bytes(list[i].base, list[i].size);
  }
  set_state_blocks(list, n);
}

// The new blocks are made as they are read: a state refused after this is
// refused by a program that executes another at once, which drops them.
bool read_blocks(StateReader& r) {
  int n = 0;
  if (!r.value(&n)) return false;
  if (n < 0 || n > kMaxBlocks) return r.refuse("more memory blocks than this program lends");
  StateBlock list[kMaxBlocks];
  for (int i = 0; i < n; ++i) {
    uint32_t pages = 0;
    if (!r.u32(&pages)) return false;
    if (pages == 0 || pages > kMaxBlockPages) return r.refuse("a memory block of a size never lent");
    void* base = map_pages(static_cast<int>(pages));
    if (base == nullptr) return r.refuse("no memory for the blocks");
    if (!r.bytes(base, pages * kPageBytes)) return false;
    staged_blocks[i] = Block{base, static_cast<int>(pages)};
    list[i] = StateBlock{base, pages * kPageBytes};
  }
  for (int i = n; i < kMaxBlocks; ++i) staged_blocks[i] = Block{};
  set_state_blocks(list, n);
  return true;
}

void apply_blocks() { std::copy(staged_blocks, staged_blocks + kMaxBlocks, lent); }

// A pseudo-terminal: its descriptors, its posted read and what was read
// ahead of it, its XON request, its end and its login.
void write_pty(StateWriter& w, const Pty& p) {
  w.value(p.master);
  w.value(p.slave);
  w.bytes(p.device, sizeof p.device);
  w.value(p.read_posted);
  write_routine(w, p.read_ast);
  w.value(p.read_prm);
  write_address(w, p.read_buffer);
  w.value(p.read_length);
  w.value(p.eof);
  w.value(p.more);
  int ahead = p.ahead_end - p.ahead_start;
  w.value(ahead);
  w.bytes(p.ahead + p.ahead_start, static_cast<size_t>(ahead));
  write_address(w, p.xon_iosb);
  write_routine(w, p.xon_ast);
  w.value(p.xon_prm);
  write_routine(w, p.end_ast);
  w.value(p.end_prm);
  w.value(p.end_pid);
  w.value(p.end_at_once);
  write_routine(w, p.hangup);
  w.value(p.hangup_prm);
  w.value(p.login_started);
  w.value(p.redraw_size);
  w.value(p.redraw_stale);
  w.value(p.redraw_again);
}

bool read_pty(StateReader& r, Pty* p) {
  void* buffer = nullptr;
  void* iosb = nullptr;
  int ahead = 0;
  bool read = r.value(&p->master) && read_fd(r, p->master) && r.value(&p->slave) &&
              (p->slave < 0 || read_fd(r, p->slave)) && r.bytes(p->device, sizeof p->device) &&
              r.value(&p->read_posted) && read_routine(r, &p->read_ast) && r.value(&p->read_prm) &&
              read_address(r, &buffer) && r.value(&p->read_length) && r.value(&p->eof) &&
              r.value(&p->more) && r.value(&ahead);
  if (!read) return false;
  if (p->device[sizeof p->device - 1] != 0) return r.refuse("a device name without its end");
  if (ahead < 0 || ahead > kAheadBytes) return r.refuse("more output read ahead than there is room for");
  if (p->read_posted && (buffer == nullptr || p->read_length <= 4 || p->read_length > kPageBytes * kMaxBlockPages))
    return r.refuse("a posted read without its buffer");
  p->read_buffer = static_cast<unsigned char*>(buffer);
  p->ahead_start = 0;
  p->ahead_end = ahead;
  read = r.bytes(p->ahead, static_cast<size_t>(ahead)) && read_address(r, &iosb) &&
         read_routine(r, &p->xon_ast) && r.value(&p->xon_prm) && read_routine(r, &p->end_ast) &&
         r.value(&p->end_prm) && r.value(&p->end_pid) && r.value(&p->end_at_once) &&
         read_routine(r, &p->hangup) && r.value(&p->hangup_prm) && r.value(&p->login_started) &&
         r.value(&p->redraw_size) && r.value(&p->redraw_stale) && r.value(&p->redraw_again);
  p->xon_iosb = static_cast<Iosb*>(iosb);
  return read;
}

// Made only while a state is read: its buffers would otherwise be part of
// every run's memory.
std::unique_ptr<Pty[]> staged_ptys;
std::unique_ptr<unsigned char[]> staged_ahead;
Channel staged_preferred = 0;

void write_ptys(StateWriter& w) {
  int n = 0;
  for (const Pty& p : ptys) n += p.master >= 0 ? 1 : 0;
  w.value(n);
  for (const Pty& p : ptys)
    if (p.master >= 0) write_pty(w, p);
  w.value(preferred);
}

bool read_ptys(StateReader& r) {
  int n = 0;
  if (!r.value(&n)) return false;
  if (n < 0 || n > kMaxPtys) return r.refuse("more pseudo-terminals than this program holds");
  staged_ptys = std::make_unique<Pty[]>(kMaxPtys);
  staged_ahead = std::make_unique_for_overwrite<unsigned char[]>(size_t{kMaxPtys} * kAheadBytes);
  for (int i = 0; i < n; ++i) {
    staged_ptys[i].ahead = staged_ahead.get() + i * kAheadBytes;
    if (!read_pty(r, &staged_ptys[i])) return false;
  }
  return r.value(&staged_preferred);
}

void apply_ptys() {
  bool any = false;
  for (int i = 0; i < kMaxPtys; ++i) {
    ptys[i] = staged_ptys[i];
    if (ptys[i].master < 0) continue;
    any = true;
    ptys[i].ahead = read_ahead[i];
    std::memcpy(read_ahead[i], staged_ahead.get() + i * kAheadBytes, static_cast<size_t>(ptys[i].ahead_end));
  }
  staged_ptys.reset();
  staged_ahead.reset();
  preferred = staged_preferred;
  if (any) add_poller_once();
}

const StateRoutine kRoutines[] = {{"give_window_back", give_window_back}};

}  // namespace

const StateSection memory_blocks_state = {
    .name = "memory blocks", .write = write_blocks, .read = read_blocks, .apply = apply_blocks};
const StateSection pseudo_terminals_state = {.name = "pseudo-terminals",
                                             .write = write_ptys,
                                             .read = read_ptys,
                                             .apply = apply_ptys,
                                             .routines = kRoutines,
                                             .routine_count = 1};

}  // namespace linux_platform

}  // namespace vorn
