// Keystrokes into the current process's pseudo-terminal. A typed key is
// written without waiting; a played-back key is waited for, and after a data
// overrun the rest is written again once the pseudo-terminal sends XON, so
// playback never runs ahead of what the process has taken.
#include "io/keystroke_delivery.h"

#include <algorithm>
#include <cstring>

#include "processes/process_table.h"
#include "processes/pseudo_terminal.h"
#include "startup/startup.h"

namespace vorn {

unsigned char py_out_buf[80];
unsigned char* py_out_buf_ptr = py_out_buf;
int32_t py_out_len = 0;
Iosb py_out_iosb;

namespace {

// The waited write's own buffer: header, then the byte. Its status stays out
// of the slot's write buffer, which typed keys reuse and which comp_srv gives
// back when the process ends before the completion has been looked at.
struct {
  PtdBufferHeader header;
  unsigned char data[4];
} waited;

// The completion of the write in flight reports into waited.header (the
// first write) or into py_out_iosb (a resumed write).
bool first_write = false;

// The main line sleeps in to_pty until this waited write has ended; no wake
// is given outside one, so none is left over for a later sleep.
bool waiting = false;

// The XON request's status: SS_ABORT when its pseudo-terminal was cancelled.
Iosb xon_iosb;

bool queued(Status status) { return (status & 1) != 0; }

// The waited write is over, done or given up: the main line may go on.
void end_wait() {
  py_out_len = 0;
  if (!waiting) return;
  waiting = false;
  ST = sys_wake();
  signal_if_failed(ST);
}

}  // namespace

void to_pty(int from_keyboard, unsigned char byte) {
  py_out_buf[0] = byte;
  py_out_buf_ptr = py_out_buf;
  if (from_keyboard) {
    otpline[CUR][0] = byte;
    ST = ptd_write(PY_CHN[CUR], nullptr, 0, otpline[CUR] - 4, 1);
    signal_if_failed(ST);
    return;
  }
  py_out_len = 1;
  py_out_iosb.count = 0;
  waited.data[0] = byte;
  first_write = true;
  waiting = true;
  ST = ptd_write(PY_CHN[CUR], py_out_srv, 0, &waited, 1);
  signal_if_failed(ST);
  if (!queued(ST)) {
    // No completion will come to wake the main line: the byte is lost.
    first_write = waiting = false;
    py_out_len = 0;
    return;
  }
  ST = sys_hiber();
  signal_if_failed(ST);
}

void py_out_srv(int) {
  Status status;
  int written;
  if (first_write) {
    status = waited.header.status;
    written = waited.header.count;
    first_write = false;
  } else {
    status = py_out_iosb.status;
    written = py_out_iosb.count;
  }

  if (status == SS_DATAOVERUN) {
    py_out_len -= written;
    py_out_buf_ptr += written;
    if (CUR < 0) {  // the process has gone: nowhere to resume
      end_wait();
      return;
    }
    ST = sys_qio_setmode_xon(PY_CHN[CUR], &xon_iosb, py_out_xon, 0);
    signal_if_failed(ST);
    if (!queued(ST)) end_wait();  // no XON notice will come
    return;
  }
  ST = status;
  signal_if_failed(ST);
  end_wait();
}

void py_out_xon(int) {
  // Cancelled: the process that was to take the rest has gone; the rest is lost.
  bool cancelled = xon_iosb.status == SS_ABORT;
  if (py_out_len != 0 && CUR >= 0 && !cancelled) {
    ST = sys_qio_writevblk(PY_CHN[CUR], &py_out_iosb, py_out_buf_ptr, py_out_len, py_out_srv,
                           0);
    signal_if_failed(ST);
    if (!queued(ST)) end_wait();  // no completion will come
    return;
  }
  end_wait();
}

void type_into(int slot, const char* text, int len) {
  while (len > 0) {
    int piece = std::min(len, kWriteDataBytes);
    std::memcpy(otpline[slot], text, static_cast<size_t>(piece));
    ST = ptd_write(PY_CHN[slot], nullptr, 0, otpline[slot] - 4, piece);
    signal_if_failed(ST);
    text += piece;
    len -= piece;
  }
}

}  // namespace vorn
