// A UW function sequence, staged in term_buf like the framed output.
#include "io/uw_functions.h"

#include "io/terminal_writer.h"
#include "platform/status.h"
#include "platform/terminal.h"

namespace vorn {

void uw_fun(int function, int arg, int argcount) {
  term_buf[0] = 0x01;
  term_buf[1] = static_cast<unsigned char>(function);
  int n = 2;
  if (argcount > 0) term_buf[n++] = static_cast<unsigned char>(arg);
  ST = sys_qiow_writevblk(TT_CHN, &TIOSB, term_buf, n);
  signal_if_failed(ST);
}

}  // namespace vorn
