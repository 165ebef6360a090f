// The terminal's modes: the characteristics record mapped onto termios and
// the window size, the broadcast mailbox switched with it, and the state the
// terminal is given back in after a crash and around a stop.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal.h"
#include "platform/program_state.h"
#include "platform/terminal.h"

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

bool raw = false;  // OPOST is off: printed lines need CR LF

// The state found before the program first changed the terminal, for the
// crash path, which cannot reach the caller's saved record, and for a stop.
termios crash_tio;
volatile sig_atomic_t crash_restore_armed = 0;

// The state the program last set, taken again after a stop.
termios program_tio;

HandoverRoutine handover_give_back = nullptr;
HandoverRoutine handover_take_again = nullptr;

// What the program asks to be written around a stop, written at once.
void write_handover(HandoverRoutine routine) {
  if (routine == nullptr || !attached) return;
  char out[kHandoverBytes];
  int n = routine(out);
  flush_terminal();
  int written = 0;
  if (n > 0) write_waiting(tty_fd, out, n, &written);
}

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
// Without a runtime directory there is nowhere to name it: broadcasts are off,
// as its warning said.
Status set_mailbox(bool wanted) {
  if (wanted && !mailbox_named() && runtime_directory() == nullptr) return SS_NORMAL;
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

// What sys_qiow_setmode does, with the keys that signal as keys unless
// `keys_signal`.
Status set_modes(const TermChars* chr, bool keys_signal) {
  if (tty_fd < 0 || !state_of(chr)->valid) return SS_IVCHAN;
  if (!attached) return SS_NORMAL;  // the terminal went away as it was
  DeviceState st = wanted_state(chr);
  if (!keys_signal) st.tio.c_lflag &= ~static_cast<tcflag_t>(ISIG);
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

}  // namespace

Status set_modes_behind_pager(const TermChars* chr, bool keys_signal) {
  // The system would stop a change from outside the foreground; here the
  // foreground is the program's own pager, which it changes them for.
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  Status status = set_modes(chr, keys_signal);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return status;
}

void restore_terminal_after_crash() {
  if (!crash_restore_armed) return;
  if (handover_give_back != nullptr) {
    char out[kHandoverBytes];
    int n = handover_give_back(out);
    for (int at = 0; at < n;) {
      ssize_t w = write(tty_fd, out + at, static_cast<size_t>(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      at += static_cast<int>(w);
    }
  }
  tcsetattr(tty_fd, TCSANOW, &crash_tio);
  remove_mailbox();
}

void give_terminal_back() {
  if (!crash_restore_armed) return;
  write_handover(handover_give_back);
  set_device(crash_tio);
}

void take_terminal_again() {
  if (!crash_restore_armed) return;
  set_device(program_tio);
  write_handover(handover_take_again);
}

bool terminal_raw() { return raw; }

void forget_found_modes() { crash_restore_armed = 0; }

void forget_modes() {
  crash_restore_armed = 0;
  raw = false;
}

// ---------------------------------------------------------------- the state

namespace {

const StateField kStateFields[] = {
    {"raw", &raw, sizeof raw},
    {"crash_tio", &crash_tio, sizeof crash_tio},
    {"crash_restore_armed", const_cast<sig_atomic_t*>(&crash_restore_armed), sizeof crash_restore_armed},
    {"program_tio", &program_tio, sizeof program_tio},
};

}  // namespace

const StateSection terminal_modes_state = {.name = "terminal modes",
                         .fields = kStateFields,
                         .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace linux_platform

using namespace linux_platform;

void sys_terminal_handover(HandoverRoutine give_back, HandoverRoutine take_again) {
  handover_give_back = give_back;
  handover_take_again = take_again;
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
  if (chan < 0 || chan != tty_fd) return SS_IVCHAN;
  return set_modes(chr, true);
}

}  // namespace vorn
