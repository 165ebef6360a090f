// The UW protocol: the function sequences the program sends. The decoder
// passes every byte on until UW input lands.
#include "uw/uw.h"

#include "io/terminal_writer.h"
#include "keyboard/dispatcher.h"
#include "startup/startup.h"
#include "startup/terminal.h"

namespace vorn {

uint8_t uw_state = 0;
uint8_t uw_meta = 0;

void uw_fun(int function, int arg, int argcount) {
  term_buf[0] = 0x01;
  term_buf[1] = static_cast<unsigned char>(function);
  int n = 2;
  if (argcount > 0) term_buf[n++] = static_cast<unsigned char>(arg);
  ST = sys_qiow_writevblk(TT_CHN, &TIOSB, term_buf, n);
  signal_if_failed(ST);
}

bool uw_decode(unsigned char*) { return true; }

}  // namespace vorn
