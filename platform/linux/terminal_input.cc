// Reading the terminal: one-byte keyboard reads with a completion routine,
// served from what was typed ahead, runs of typed-ahead bytes taken in one
// piece, waited line reads, the mailbox's reads, and typed input held back.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal.h"
#include "platform/program_state.h"
#include "platform/terminal.h"
#include "platform/typed_run.h"

namespace vorn {
namespace linux_platform {
namespace {

struct PostedRead {
  Iosb* iosb = nullptr;
  void* buf = nullptr;
  int len = 0;
  Ast ast = nullptr;
  int astprm = 0;
  bool posted = false;
};
PostedRead keyboard;
PostedRead mailbox;

// Typed input read from the system ahead of the keyboard reads, handed out
// to them in order: one system read takes what a paste has brought, however
// small the reads posted. Only a posted read reads from the system, and not
// while typed input is held, so the system's buffer still holds the rest.
unsigned char typed_ahead[4096];
int typed_start = 0;
int typed_end = 0;
bool typing_held = false;
bool watched = false;  // the loop serves the reads: a handed-over run serves them again

// Completes the posted keyboard read from what was read ahead.
void hand_out_typed() {
  int n = typed_end - typed_start;
  if (n > keyboard.len) n = keyboard.len;
  std::memcpy(keyboard.buf, typed_ahead + typed_start, static_cast<size_t>(n));
  typed_start += n;
  keyboard.posted = false;
  if (keyboard.iosb != nullptr) *keyboard.iosb = Iosb{SS_NORMAL, static_cast<uint16_t>(n), 0};
  queue_ast(keyboard.ast, keyboard.astprm);
}

// Reads what the system has of typed input; false when there was none yet.
bool read_typed_ahead() {
  ssize_t n = read(tty_fd, typed_ahead, sizeof typed_ahead);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
  if (n <= 0) {
    // The terminal is gone: a session goes on without it, a plain run ends.
    if (!session_running()) terminate_by_signal(SIGHUP);
    terminal_hung_up();
    return false;
  }
  typed_start = 0;
  typed_end = static_cast<int>(n);
  return true;
}

int collect(pollfd* fds, int room) {
  int n = 0;
  if (keyboard.posted && attached && !typing_held && !pager_has_terminal() && n < room) fds[n++] = pollfd{tty_fd, POLLIN, 0};
  if (mailbox.posted && mailbox.ast != nullptr && n < room) fds[n++] = pollfd{mailbox_fd, POLLIN, 0};
  return n;
}

void complete(PostedRead& r, int fd) {
  ssize_t n = read(fd, r.buf, static_cast<size_t>(r.len));
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  r.posted = false;
  if (r.iosb != nullptr) {
    r.iosb->status = static_cast<uint16_t>(n < 0 ? errno_status(errno) : SS_NORMAL);
    r.iosb->count = static_cast<uint16_t>(n < 0 ? 0 : n);
  }
  queue_ast(r.ast, r.astprm);
}

void dispatch(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == tty_fd && keyboard.posted && read_typed_ahead()) hand_out_typed();
    if (fds[i].fd == mailbox_fd && mailbox.posted) complete(mailbox, mailbox_fd);
  }
}

}  // namespace

void watch_terminal_reads() {
  watched = true;
  add_poller(Poller{collect, dispatch});
}

void drop_typed_input() {
  typed_start = typed_end = 0;
  keyboard.posted = false;
}

// ---------------------------------------------------------------- the state

namespace {

// The keyboard's and the mailbox's posted reads, and what was typed ahead.
void write_posted(StateWriter& w, const PostedRead& p) {
  write_address(w, p.iosb);
  write_address(w, p.buf);
  w.value(p.len);
  write_routine(w, p.ast);
  w.value(p.astprm);
  w.value(p.posted);
}

bool read_posted(StateReader& r, PostedRead* p) {
  void* iosb = nullptr;
  if (!read_address(r, &iosb) || !read_address(r, &p->buf) || !r.value(&p->len) ||
      !read_routine(r, &p->ast) || !r.value(&p->astprm) || !r.value(&p->posted))
    return false;
  p->iosb = static_cast<Iosb*>(iosb);
  if (p->posted && (p->buf == nullptr || p->len < 0)) return r.refuse("a posted read without its buffer");
  return true;
}

PostedRead staged_keyboard;
PostedRead staged_mailbox;
unsigned char staged_typed[sizeof typed_ahead];
int staged_typed_end = 0;
bool staged_held = false;

void write_input(StateWriter& w) {
  write_posted(w, keyboard);
  write_posted(w, mailbox);
  int n = typed_end - typed_start;
  w.value(n);
  w.bytes(typed_ahead + typed_start, static_cast<size_t>(n));
  w.value(typing_held);
  w.value(watched);
}

bool read_input(StateReader& r) {
  if (!read_posted(r, &staged_keyboard) || !read_posted(r, &staged_mailbox) ||
      !r.value(&staged_typed_end))
    return false;
  if (staged_typed_end < 0 || staged_typed_end > static_cast<int>(sizeof staged_typed))
    return r.refuse("more typed ahead than there is room for");
  return r.bytes(staged_typed, static_cast<size_t>(staged_typed_end)) && r.value(&staged_held) &&
         r.value(&watched);
}

void apply_input() {
  keyboard = staged_keyboard;
  mailbox = staged_mailbox;
  std::memcpy(typed_ahead, staged_typed, sizeof typed_ahead);
  typed_start = 0;
  typed_end = staged_typed_end;
  typing_held = staged_held;
  if (watched) add_poller(Poller{collect, dispatch});
}

}  // namespace

const StateSection terminal_input_state = {
    .name = "terminal input", .write = write_input, .read = read_input, .apply = apply_input};

}  // namespace linux_platform

using namespace linux_platform;

Status sys_qio_readvblk(Channel chan, Iosb* iosb, void* buf, int len, Ast ast, int astprm) {
  PostedRead* r = chan == tty_fd ? &keyboard : chan == mailbox_fd ? &mailbox : nullptr;
  if (r == nullptr || chan < 0) return SS_IVCHAN;
  *r = PostedRead{iosb, buf, len, ast, astprm, true};
  if (r == &keyboard && typed_start < typed_end) hand_out_typed();
  return SS_NORMAL;
}

Status sys_qiow_readvblk(Channel chan, Iosb* iosb, char* buf, int len, uint32_t terminators) {
  if (chan != tty_fd || chan < 0) return SS_IVCHAN;
  flush_terminal();
  int n = 0;
  while (n < len) {
    unsigned char c;
    ssize_t got = 1;
    if (typed_start < typed_end)
      c = typed_ahead[typed_start++];  // typed before the read was asked for
    else
      got = read(tty_fd, &c, 1);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd pfd{tty_fd, POLLIN, 0};
      if (errno == EINTR || wait_serving_signals(&pfd, 1, -1) >= 0) continue;
      if (iosb != nullptr) *iosb = Iosb{static_cast<uint16_t>(SS_ABORT), 0, 0};
      return SS_ABORT;
    }
    if (got <= 0) {
      if (iosb != nullptr) *iosb = Iosb{static_cast<uint16_t>(SS_DEVOFFLINE), 0, 0};
      return SS_DEVOFFLINE;
    }
    if (c < 32 && (terminators & (1u << c))) break;
    buf[n++] = static_cast<char>(c);
  }
  if (iosb != nullptr) *iosb = Iosb{static_cast<uint16_t>(SS_NORMAL), static_cast<uint16_t>(n), 0};
  return SS_NORMAL;
}

Status sys_cancel(Channel chan) {
  if (chan < 0 || chan != tty_fd) return SS_IVCHAN;
  keyboard.posted = false;
  return SS_NORMAL;
}

Status sys_qiow_sensemode_typeahead(Channel chan, int* count) {
  if (chan < 0 || chan != tty_fd) return SS_IVCHAN;
  *count = typed_end - typed_start;
  return SS_NORMAL;
}

Status sys_qiow_take_typed_run(Channel chan, unsigned char* buf, int len, const RunStops& stops,
                               int* count) {
  *count = 0;
  if (chan < 0 || chan != tty_fd) return SS_IVCHAN;
  int n = 0;
  while (n < len && typed_start + n < typed_end && !stops.has(typed_ahead[typed_start + n])) ++n;
  std::memcpy(buf, typed_ahead + typed_start, static_cast<size_t>(n));
  typed_start += n;
  *count = n;
  return SS_NORMAL;
}

Status sys_qiow_setmode_hold(Channel chan, int hold) {
  if (chan < 0 || chan != tty_fd) return SS_IVCHAN;
  typing_held = hold != 0;
  return SS_NORMAL;
}

}  // namespace vorn
