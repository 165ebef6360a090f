// Terminal writer.
#include "io/terminal_writer.h"

namespace vorn {

unsigned char term_buf[kTermWriteMax];
int8_t uwLastWin = -1;
char buf[256];

void to_term(const void*, int, int) {}
void term_msg(const char*) {}

}  // namespace vorn
