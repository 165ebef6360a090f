// The user's terminal: its channel and mailbox, one-byte keyboard reads with
// a completion routine, waited writes and line reads, and the characteristics
// record mapped onto termios, the window size and the broadcast mailbox.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"

namespace vorn {
namespace linux_platform {
namespace {

// What a characteristics record carries behind its 12 bytes.
struct DeviceState {
  termios tio;
  winsize ws;
  mode_t device_mode;  // permission bits of the terminal device (sensed, never changed)
  bool valid;
};
static_assert(sizeof(DeviceState) <= sizeof(TermChars::device_state));

constexpr uint8_t kClassTerminal = 66;
constexpr uint8_t kTypeUnknown = 0;

int tty_fd = -1;          // the terminal channel
int mailbox_fd = -1;      // the mailbox channel
bool raw = false;         // OPOST is off: printed lines need CR LF
bool attached = true;     // the channel is on a terminal (a session may have none)
winsize window{};         // the user's window as last seen

// The state found before the program first changed the terminal, for the
// crash path, which cannot reach the caller's saved record, and for a stop.
termios crash_tio;
volatile sig_atomic_t crash_restore_armed = 0;

// The state the program last set, taken again after a stop.
termios program_tio;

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

char device_path[64];

// Terminal writes gathered until the loop waits (or something else goes to
// the terminal), so a stream of small chunks costs few system calls.
unsigned char gathered[16384];
int gathered_len = 0;
int gathered_sent = 0;  // how much of it has gone out: a flush that a signal
                        // interrupts is carried on, never repeated

DeviceState* state_of(TermChars* chr) { return reinterpret_cast<DeviceState*>(chr->device_state); }
const DeviceState* state_of(const TermChars* chr) {
  return reinterpret_cast<const DeviceState*>(chr->device_state);
}

bool passthru(const termios& t) {
  return (t.c_lflag & (ICANON | ISIG | IEXTEN)) == 0 && (t.c_oflag & OPOST) == 0 &&
         (t.c_iflag & (ICRNL | INLCR | IGNCR)) == 0;
}

// The characteristic bits that a device state shows.
void bits_of(const DeviceState& st, uint32_t* basic, uint32_t* extended) {
  *basic = 0;
  *extended = 0;
  if ((st.tio.c_lflag & ECHO) == 0) *basic |= TT_M_NOECHO;
  if (st.tio.c_iflag & IXON) *basic |= TT_M_TTSYNC;
  if (st.tio.c_iflag & IXOFF) *basic |= TT_M_HOSTSYNC;
  if ((st.device_mode & (S_IWGRP | S_IWOTH)) == 0) *basic |= TT_M_MBXDSABL | TT_M_NOBRDCST;
  if (passthru(st.tio)) *extended |= TT2_M_PASTHRU;
}

void make_passthru(termios& t) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

void make_cooked(termios& t) {
  t.c_iflag |= ICRNL | BRKINT;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ICANON | ISIG | IEXTEN;
}

// The device state that `chr` asks for: its own state, changed only where
// its bits differ from what that state shows.
DeviceState wanted_state(const TermChars* chr) {
  DeviceState st = *state_of(chr);
  uint32_t basic, extended;
  bits_of(st, &basic, &extended);
  uint32_t flip = basic ^ chr->basic;
  if (flip & TT_M_NOECHO) {
    if (chr->basic & TT_M_NOECHO)
      st.tio.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
    else
      st.tio.c_lflag |= ECHO | ECHOE | ECHOK;
  }
  if (flip & TT_M_TTSYNC) {
    if (chr->basic & TT_M_TTSYNC)
      st.tio.c_iflag |= IXON;
    else
      st.tio.c_iflag &= ~IXON;
  }
  if (flip & TT_M_HOSTSYNC) {
    if (chr->basic & TT_M_HOSTSYNC)
      st.tio.c_iflag |= IXOFF;
    else
      st.tio.c_iflag &= ~IXOFF;
  }
  // MBXDSABL and NOBRDCST leave the device's write access as the user set
  // it: another user's message cannot be turned into a mailbox message, and
  // refusing it would only lose it.
  if ((extended ^ chr->extended) & TT2_M_PASTHRU) {
    if (chr->extended & TT2_M_PASTHRU)
      make_passthru(st.tio);
    else
      make_cooked(st.tio);
  }
  return st;
}

// Broadcasts to the terminal arrive in its mailbox exactly while it is named.
Status set_mailbox(bool wanted) {
  if (wanted && !mailbox_named()) return name_mailbox(mailbox_fd, device_path);
  if (!wanted) remove_mailbox();
  return SS_NORMAL;
}

bool device_mode(mode_t* out) {
  struct stat sb;
  if (device_path[0] == 0 || stat(device_path, &sb) != 0) return false;
  *out = sb.st_mode & 07777;
  return true;
}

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
  if (keyboard.posted && attached && !typing_held && n < room) fds[n++] = pollfd{tty_fd, POLLIN, 0};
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

// Waits until `fd` takes output again; false when the program is ending and
// waits are over.
bool wait_writable(int fd) {
  pollfd pfd{fd, POLLOUT, 0};
  int ready;
  while ((ready = wait_serving_signals(&pfd, 1, -1)) == 0) {
  }
  return ready > 0;
}

// Output still queued in the terminal's driver (a slow line) goes out before
// its modes change; not longer than the program may wait.
bool drain_output() {
  int queued = 0;
  while (ioctl(tty_fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
    constexpr int kStepMs = 10;
    if (wait_serving_signals(nullptr, 0, kStepMs) < 0) return false;
  }
  return true;
}

// Sets the device's modes to `tio` once its output has drained.
bool set_device(const termios& tio) {
  bool drained = drain_output();
  if (tcsetattr(tty_fd, drained ? TCSADRAIN : TCSANOW, &tio) != 0) return false;
  raw = (tio.c_oflag & OPOST) == 0;
  return true;
}

// Finds the device the controlling terminal really is, so that its owner can
// be known and its mailbox named after it (never /dev/tty itself, which all
// users share).
void find_device(int fd) { terminal_device_of(fd, device_path, sizeof device_path); }

}  // namespace

bool terminal_device_of(int fd, char* out, int size) {
  unsigned int dev = 0;
  if (ioctl(fd, TIOCGDEV, &dev) != 0) return false;
  dev_t rdev = static_cast<dev_t>(dev);
  char candidate[64];
  if (major(rdev) >= 136 && major(rdev) <= 143)
    std::snprintf(candidate, sizeof candidate, "/dev/pts/%u",
                  (major(rdev) - 136) * 256 + minor(rdev));
  else
    candidate[0] = 0;
  for (int std_fd = 0; candidate[0] == 0 && std_fd <= 2; ++std_fd) {
    struct stat sb;
    const char* name = isatty(std_fd) ? ttyname(std_fd) : nullptr;
    if (name != nullptr && stat(name, &sb) == 0 && sb.st_rdev == rdev)
      std::snprintf(candidate, sizeof candidate, "%s", name);
  }
  struct stat sb;
  if (candidate[0] == 0 || stat(candidate, &sb) != 0 || !S_ISCHR(sb.st_mode) || sb.st_rdev != rdev)
    return false;
  return std::snprintf(out, static_cast<size_t>(size), "%s", candidate) < size;
}

Status write_waiting(int fd, const void* data, int len, int* written) {
  const char* p = static_cast<const char*>(data);
  *written = 0;
  while (*written < len) {
    ssize_t n = write(fd, p + *written, static_cast<size_t>(len - *written));
    if (n >= 0) {
      *written += static_cast<int>(n);
    } else if (errno == EAGAIN) {
      if (!wait_writable(fd)) return SS_ABORT;
    } else if (errno != EINTR) {
      return errno_status(errno);
    }
  }
  return SS_NORMAL;
}

void flush_terminal() {
  if (!attached) gathered_len = gathered_sent = 0;
  while (gathered_sent < gathered_len) {
    int written = 0;
    Status s = write_waiting(tty_fd, gathered + gathered_sent, gathered_len - gathered_sent,
                             &written);
    gathered_sent += written;
    if (failed(s)) {
      gathered_sent = gathered_len;
      // A hung-up terminal ends us anyway; an ending program drops what is left.
      if (s != SS_DEVOFFLINE && s != SS_ABORT) lib_signal(s);
    }
  }
  gathered_len = gathered_sent = 0;
}

const char* terminal_device() {
  if (device_path[0] == 0) {
    int fd = tty_fd >= 0 ? tty_fd : open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      find_device(fd);
      if (fd != tty_fd) close(fd);
    }
  }
  return device_path;
}

void device_file_name(const char* device, char* out, int size) {
  if (std::strncmp(device, "/dev/", 5) == 0) device += 5;
  while (*device == '/') ++device;  // a device elsewhere: its path without the root
  int n = 0;
  for (; n < size - 1 && device[n] != 0; ++n) out[n] = device[n] == '/' ? '-' : device[n];
  out[n] = 0;
}

winsize current_window() { return window; }

void terminal_window_changed() {
  winsize ws;
  if (tty_fd < 0 || ioctl(tty_fd, TIOCGWINSZ, &ws) != 0) return;
  window = ws;
  resize_pseudo_terminals(ws);
}

void restore_terminal_after_crash() {
  if (!crash_restore_armed) return;
  tcsetattr(tty_fd, TCSANOW, &crash_tio);
  remove_mailbox();
}

void give_terminal_back() {
  if (crash_restore_armed) set_device(crash_tio);
}

void take_terminal_again() {
  if (crash_restore_armed) set_device(program_tio);
}

bool terminal_raw() { return raw; }

void take_terminal(int fd) {
  dup3(fd, tty_fd, O_CLOEXEC);
  close(fd);
  attached = true;
  gathered_len = gathered_sent = 0;
  crash_restore_armed = 0;  // the next change remembers this terminal's state
  device_path[0] = 0;
  terminal_device();
  ioctl(tty_fd, TIOCGWINSZ, &window);
  resize_pseudo_terminals(window);
}

void drop_terminal() {
  if (!attached) return;
  attached = false;
  gathered_len = gathered_sent = 0;
  typed_start = typed_end = 0;  // typed on this terminal: not for the next one
  crash_restore_armed = 0;
  raw = false;
  keyboard.posted = false;
  remove_mailbox();  // named after this device: the next terminal's gets its own
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    dup3(null_fd, tty_fd, O_CLOEXEC);
    close(null_fd);
  }
}

bool terminal_attached() { return attached; }

}  // namespace linux_platform

using namespace linux_platform;

Status lib_asn_wth_mbx(const char*, int, int, Channel* chan, Channel* mbx_chan) {
  // Never blocking: every wait for the terminal goes through the loop's wait,
  // which serves signals meanwhile. A session's terminal comes opened so.
  int given = session_terminal();
  tty_fd = given >= 0 ? given : open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (tty_fd < 0) {
    rtl_eprintf("vorn: no controlling terminal to run on (%s)\n", std::strerror(errno));
    std::fflush(nullptr);
    _exit(1);
  }
  terminal_device();
  ioctl(tty_fd, TIOCGWINSZ, &window);
  // The mailbox: a socket nothing can send to until it is named, when
  // broadcasts are intercepted (BRDCSTMBX).
  mailbox_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  add_poller(Poller{collect, dispatch});
  create_job_table();
  *chan = tty_fd;
  *mbx_chan = mailbox_fd;
  return SS_NORMAL;
}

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

Status sys_qiow_writevblk(Channel chan, Iosb* iosb, const void* buf, int len) {
  if (chan < 0 || chan != tty_fd) return SS_IVCHAN;
  Status s = SS_NORMAL;
  int written = 0;
  if (len > static_cast<int>(sizeof gathered) - gathered_len) flush_terminal();
  if (!attached) {
    written = len;  // no one is attached: the bytes have nowhere to go, nor to fail
  } else if (len > static_cast<int>(sizeof gathered)) {
    s = write_waiting(tty_fd, buf, len, &written);
  } else {
    std::memcpy(gathered + gathered_len, buf, static_cast<size_t>(len));
    gathered_len += len;
    written = len;
  }
  if (iosb != nullptr) *iosb = Iosb{static_cast<uint16_t>(s), static_cast<uint16_t>(written), 0};
  return s;
}

Status sys_qiow_sensemode(Channel chan, TermChars* chr) {
  if (chan < 0 || chan != tty_fd) return SS_IVCHAN;
  if (!attached) return SS_NORMAL;  // nothing to sense: the record stays as it was
  DeviceState* st = state_of(chr);
  *chr = TermChars{};
  // Started in the background, the program is stopped here by the system
  // until it is in the foreground, so that it senses the terminal as the
  // shell leaves it for a foreground job, not as its line editor has it
  // meanwhile. Asking to be the foreground group is what stops it; once
  // continued there it already is, and the call changes nothing. It never
  // blocks, unlike a drain of a terminal that stopped taking output.
  tcsetpgrp(tty_fd, getpgrp());
  if (tcgetattr(tty_fd, &st->tio) != 0) return errno_status(errno);
  ioctl(tty_fd, TIOCGWINSZ, &st->ws);
  if (!device_mode(&st->device_mode)) st->device_mode = S_IWGRP;  // unknown: as if writable
  st->valid = true;
  bits_of(*st, &chr->basic, &chr->extended);
  if (mailbox_named()) chr->extended |= TT2_M_BRDCSTMBX;
  chr->devclass = kClassTerminal;
  chr->type = kTypeUnknown;
  chr->width = st->ws.ws_col;
  chr->basic |= static_cast<uint32_t>(st->ws.ws_row > 255 ? 255 : st->ws.ws_row) << 24;
  return SS_NORMAL;
}

Status sys_qiow_setmode(Channel chan, const TermChars* chr) {
  if (chan < 0 || chan != tty_fd || !state_of(chr)->valid) return SS_IVCHAN;
  if (!attached) return SS_NORMAL;  // the terminal went away as it was
  DeviceState st = wanted_state(chr);
  flush_terminal();
  if (!crash_restore_armed) {
    // First change: remember how the terminal was, for a crash and a stop.
    tcgetattr(tty_fd, &crash_tio);
    crash_restore_armed = 1;
  }
  if (!set_device(st.tio)) return errno_status(errno);
  program_tio = st.tio;
  return set_mailbox((chr->extended & TT2_M_BRDCSTMBX) != 0);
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

Status sys_qiow_setmode_hold(Channel chan, int hold) {
  if (chan < 0 || chan != tty_fd) return SS_IVCHAN;
  typing_held = hold != 0;
  return SS_NORMAL;
}

}  // namespace vorn
