// Writing the terminal: writes gathered until the loop waits, and written out
// waiting (and serving signals) while the device takes no more.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal.h"
#include "platform/program_state.h"
#include "platform/terminal.h"

namespace vorn {
namespace linux_platform {
namespace {

// Terminal writes gathered until the loop waits (or something else goes to
// the terminal), so a stream of small chunks costs few system calls.
unsigned char gathered[16384];
int gathered_len = 0;
int gathered_sent = 0;  // how much of it has gone out: a flush that a signal
                        // interrupts is carried on, never repeated

// Waits until `fd` takes output again; false when the program is ending and
// waits are over.
bool wait_writable(int fd) {
  pollfd pfd{fd, POLLOUT, 0};
  int ready;
  while ((ready = wait_serving_signals(&pfd, 1, -1)) == 0) {
  }
  return ready > 0;
}

}  // namespace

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

void drop_gathered_output() { gathered_len = gathered_sent = 0; }

// ---------------------------------------------------------------- the state

namespace {

const StateField kStateFields[] = {
    {"gathered", &gathered, sizeof gathered},
    {"gathered_len", &gathered_len, sizeof gathered_len},
    {"gathered_sent", &gathered_sent, sizeof gathered_sent},
};

}  // namespace

const StateSection terminal_output_state = {.name = "terminal output",
                         .fields = kStateFields,
                         .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace linux_platform

using namespace linux_platform;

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

}  // namespace vorn
