// The user's terminal: its channel and mailbox, the device it really is, its
// window, and its coming and going in a session.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal.h"
#include "platform/program_state.h"
#include "platform/rtl.h"
#include "platform/terminal.h"

namespace vorn {
namespace linux_platform {

int tty_fd = -1;
int mailbox_fd = -1;
bool attached = true;
char device_path[64];

namespace {

winsize window{};         // the user's window as last seen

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

void take_terminal(int fd) {
  dup3(fd, tty_fd, O_CLOEXEC);
  close(fd);
  attached = true;
  drop_gathered_output();
  forget_found_modes();  // the next change remembers this terminal's state
  device_path[0] = 0;
  terminal_device();
  ioctl(tty_fd, TIOCGWINSZ, &window);
  resize_pseudo_terminals(window);
}

void drop_terminal() {
  if (!attached) return;
  attached = false;
  drop_gathered_output();
  drop_typed_input();  // typed on this terminal: not for the next one
  forget_modes();
  remove_mailbox();  // named after this device: the next terminal's gets its own
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd >= 0) {
    dup3(null_fd, tty_fd, O_CLOEXEC);
    close(null_fd);
  }
}

// ---------------------------------------------------------------- the state

namespace {

const StateField kStateFields[] = {
    {"tty_fd", &tty_fd, sizeof tty_fd},
    {"mailbox_fd", &mailbox_fd, sizeof mailbox_fd},
    {"attached", &attached, sizeof attached},
    {"device_path", &device_path, sizeof device_path},
    {"window", &window, sizeof window},
};

}  // namespace

const StateSection terminal_state = {.name = "terminal",
                         .fields = kStateFields,
                         .field_count = static_cast<int>(std::size(kStateFields))};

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
  watch_terminal_reads();
  create_job_table();
  remove_abandoned_mailboxes();
  *chan = tty_fd;
  *mbx_chan = mailbox_fd;
  return SS_NORMAL;
}

}  // namespace vorn
