// The only writers to the screen while the program runs: process output on
// behalf of a slot, and the program's messages on behalf of the current
// process; plain, in pieces of at most 1200 bytes, or framed for UW.
#pragma once

#include <cstdint>

namespace vorn {

constexpr int kTermWriteMax = 1200;      // bytes in one terminal write

extern unsigned char term_buf[kTermWriteMax];  // UW staging buffer, shared with uw_fun
extern int8_t uwLastWin;                 // slot whose window the last UW write selected; -1 at start
extern char buf[256];                    // the shared message buffer
extern int32_t DETACHED;                 // a session with no terminal attached: nothing is shown

// Writes `count` bytes on behalf of `slot` (-1 allowed; nothing in UW mode).
void to_term(const void* data, int count, int slot);

// Writes a NUL-terminated message on behalf of the current process.
void term_msg(const char* text);

}  // namespace vorn
