// Broadcasts on Linux. A terminal's mailbox is a datagram socket in the
// user's private runtime directory, named after the terminal device; a
// broadcast to a terminal goes into its mailbox when it has one of this
// user's, and is written on the device itself otherwise.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/broadcast.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal.h"
#include "platform/program_state.h"
#include "platform/timers.h"

namespace vorn {
namespace linux_platform {
namespace {

// The mailbox this process named, for removal at exit, and who named it.
sockaddr_un named_mailbox{};
pid_t named_by = 0;

// The mailbox address of terminal `device` ("/dev/pts/3": "<runtime>/pts-3.mailbox").
bool mailbox_address(const char* device, sockaddr_un* address) {
  const char* base = runtime_directory();
  if (base == nullptr || device[0] == 0) return false;
  char flat[PATH_MAX];
  device_file_name(device, flat, sizeof flat);
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  int length =
      std::snprintf(address->sun_path, sizeof address->sun_path, "%s/%s.mailbox", base, flat);
  return length > 0 && static_cast<size_t>(length) < sizeof address->sun_path;
}

// Whether a mailbox left at `address` has no reader any more: a program that
// ended without removing it.
bool abandoned(const sockaddr_un& address) {
  if (!our_socket(address.sun_path)) return false;
  int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  bool dead = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
              errno == ECONNREFUSED;
  close(probe);
  return dead;
}

int bind_private(int fd, const sockaddr_un& address) {
  mode_t old = umask(0177);  // the socket is created 0600: only the user may send
  int rc = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  int err = errno;
  umask(old);
  errno = err;
  return rc;
}

// The device `name` stands for, as a canonical path: names without a '/' in
// front are under /dev, links are followed, /dev/tty is the caller's own
// terminal. False when there is no such file.
bool device_path_of(const char* name, char (&path)[PATH_MAX]) {
  char given[PATH_MAX];
  int n = std::snprintf(given, sizeof given, "%s%s", name[0] == '/' ? "" : "/dev/", name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof given) return false;
  if (realpath(given, path) == nullptr) return false;
  struct stat sb;
  if (stat(path, &sb) == 0 && S_ISCHR(sb.st_mode) && sb.st_rdev == makedev(5, 0)) {
    const char* own = terminal_device();
    if (own[0] == 0) return false;
    std::snprintf(path, sizeof path, "%s", own);
  }
  return true;
}

// Waits until `until` (clock_milliseconds) for the reader of the mailbox
// that `fd` is connected to to make room; false when none came.
bool room_by(int fd, int64_t until) {
  for (int64_t left; (left = until - clock_milliseconds()) > 0;) {
    pollfd pfd{fd, POLLOUT, 0};
    int ready = wait_serving_signals(&pfd, 1, static_cast<int>(left));
    if (ready < 0) return false;
    if (ready > 0) return true;
  }
  return false;
}

// One datagram into the mailbox of `device`, waiting up to `wait_ms` for
// room in it. False (errno set) when it has none with a reader, so the text
// must go to the device instead.
bool send_to_mailbox(const char* device, const unsigned char* message, int length, int wait_ms,
                     Status* status) {
  sockaddr_un address;
  if (!mailbox_address(device, &address) || !our_socket(address.sun_path)) return false;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connected, the socket can wait for room in that mailbox. The send itself
  // never waits: the reader may have stopped reading, or be ourselves.
  ssize_t sent = -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    int64_t until = clock_milliseconds() + wait_ms;
    while ((sent = send(fd, message, static_cast<size_t>(length), MSG_DONTWAIT)) < 0) {
      int why = errno;
      if (why == EINTR) continue;
      if (why != EAGAIN || !room_by(fd, until)) {
        errno = why;
        break;
      }
    }
  }
  int err = errno;
  close(fd);
  if (sent == length) {
    *status = SS_NORMAL;
    return true;
  }
  if (sent < 0 && (err == ECONNREFUSED || err == ENOENT)) return false;
  *status = sent < 0 && err == EAGAIN ? SS_MBFULL : errno_status(sent < 0 ? err : EMSGSIZE);
  return true;
}

// Writes the text on the terminal device itself, in one write that does not
// wait: a terminal whose output nobody reads loses the broadcast rather than
// holding up the sender.
Status write_to_device(const char* path, const char* text, int length, int carriage_control) {
  int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno_status(errno);
  termios modes;
  if (!isatty(fd) || tcgetattr(fd, &modes) != 0) {
    close(fd);
    return SS_IVDEVNAM;
  }
  char out[4 + kBroadcastTextMax];
  int n = 0;
  // A new line as this terminal makes one from what it is given.
  bool maps_newline = (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
  auto new_line = [&] {
    if (!maps_newline) out[n++] = '\r';
    out[n++] = '\n';
  };
  if (carriage_control == kCarriageNewLine) new_line();
  std::memcpy(out + n, text, static_cast<size_t>(length));
  n += length;
  // The text ends its line: no terminal driver here draws an interrupted
  // input line again, so whatever comes next would be written over it.
  if (carriage_control == kCarriageNewLine) new_line();
  ssize_t written;
  do written = write(fd, out, static_cast<size_t>(n));
  while (written < 0 && errno == EINTR);
  int err = errno;
  close(fd);
  if (written == n) return SS_NORMAL;
  return written < 0 ? errno_status(err) : SS_DATAOVERUN;
}

// Whether another user's device `path` is a terminal: one that cannot even
// be opened is taken for one, as most terminals of others are.
bool other_users_terminal(const char* path) {
  int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return true;
  bool terminal = isatty(fd) != 0;
  close(fd);
  return terminal;
}

}  // namespace

// What a mailbox, and a session's socket, must be.
bool our_socket(const char* path) {
  struct stat sb;
  return lstat(path, &sb) == 0 && S_ISSOCK(sb.st_mode) && sb.st_uid == geteuid();
}

void remove_abandoned_mailboxes() {
  const char* base = runtime_directory();
  DIR* d = base != nullptr ? opendir(base) : nullptr;
  if (d == nullptr) return;
  constexpr char kSuffix[] = ".mailbox";
  constexpr size_t kSuffixLength = sizeof kSuffix - 1;
  while (dirent* e = readdir(d)) {
    size_t length = std::strlen(e->d_name);
    if (length <= kSuffixLength || std::strcmp(e->d_name + length - kSuffixLength, kSuffix) != 0)
      continue;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    int n = std::snprintf(address.sun_path, sizeof address.sun_path, "%s/%s", base, e->d_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof address.sun_path) continue;
    struct stat before, now;
    if (lstat(address.sun_path, &before) != 0 || !abandoned(address)) continue;
    // Only the one found dead: a program that has just named a new one keeps it.
    if (lstat(address.sun_path, &now) == 0 && now.st_ino == before.st_ino) unlink(address.sun_path);
  }
  closedir(d);
}

Status name_mailbox(int fd, const char* device) {
  sockaddr_un address;
  if (!mailbox_address(device, &address)) return SS_BADPARAM;
  if (bind_private(fd, address) != 0) {
    if (errno != EADDRINUSE || !abandoned(address)) return errno_status(errno);
    unlink(address.sun_path);
    if (bind_private(fd, address) != 0) return errno_status(errno);
  }
  named_mailbox = address;
  named_by = getpid();
  return SS_NORMAL;
}

bool mailbox_named() { return named_mailbox.sun_path[0] != 0; }

void remove_mailbox() {
  // Only the process that named it: a child that exits before its exec must
  // not take the program's mailbox away.
  if (!mailbox_named() || named_by != getpid()) return;
  unlink(named_mailbox.sun_path);
  named_mailbox.sun_path[0] = 0;
}

// ---------------------------------------------------------------- the state

namespace {

const StateField kStateFields[] = {
    {"named_mailbox", &named_mailbox, sizeof named_mailbox},
    {"named_by", &named_by, sizeof named_by},
};

}  // namespace

const StateSection mailbox_state = {.name = "mailbox",
                         .fields = kStateFields,
                         .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace linux_platform

using namespace linux_platform;

Status sys_brkthru(const void* text, int length, const char* device, int device_length,
                   int target_type, int carriage_control, int, int wait_ms) {
  if (target_type != BRK_C_DEVICE || length < 0 || length > kBroadcastTextMax ||
      device == nullptr || device_length <= 0)
    return SS_BADPARAM;
  char name[PATH_MAX];
  int n = 0;
  for (; n < device_length && n < PATH_MAX - 1 && device[n] != 0; ++n) name[n] = device[n];
  name[n] = 0;
  char path[PATH_MAX];
  struct stat sb;
  if (n == 0 || !device_path_of(name, path) || stat(path, &sb) != 0) return SS_NOSUCHDEV;
  if (!S_ISCHR(sb.st_mode)) return SS_IVDEVNAM;
  if (sb.st_uid != geteuid()) return other_users_terminal(path) ? SS_NOPRIV : SS_IVDEVNAM;

  unsigned char message[kBroadcastMessageMax] = {};
  message[kBroadcastLengthAt] = static_cast<unsigned char>(length & 0xFF);
  message[kBroadcastLengthAt + 1] = static_cast<unsigned char>(length >> 8);
  std::memcpy(message + kBroadcastTextAt, text, static_cast<size_t>(length));
  Status status = SS_NORMAL;
  if (send_to_mailbox(path, message, kBroadcastTextAt + length, wait_ms, &status)) return status;
  return write_to_device(path, static_cast<const char*>(text), length, carriage_control);
}

}  // namespace vorn
