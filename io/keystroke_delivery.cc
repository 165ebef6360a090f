// Keystroke delivery and flow control.
#include "io/keystroke_delivery.h"

namespace vorn {

unsigned char py_out_buf[80];
unsigned char* py_out_buf_ptr = py_out_buf;
int32_t py_out_len = 0;
Iosb py_out_iosb;

void to_pty(int, unsigned char) {}
void py_out_srv(int) {}
void py_out_xon(int) {}
void type_into(int, const char*, int) {}

}  // namespace vorn
