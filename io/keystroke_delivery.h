// Keystrokes into the current process's pseudo-terminal: typed keys without
// waiting, played-back keys waited for, resumed after a data overrun.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

extern unsigned char py_out_buf[80];   // the keystroke of a waited write
extern unsigned char* py_out_buf_ptr;  // next byte of a waited write still to go
extern int32_t py_out_len;             // bytes of a waited write still to go
extern Iosb py_out_iosb;               // status of a resumed write

// Writes `byte` to the current process; waits when not from the keyboard.
void to_pty(int from_keyboard, unsigned char byte);

// A waited or resumed write has completed.
void py_out_srv(int astprm);

// The pseudo-terminal takes input again after an overrun.
void py_out_xon(int astprm);

// Types `len` bytes into the slot's pseudo-terminal through its write buffer,
// in as many writes as it needs; a failing write is signalled.
void type_into(int slot, const char* text, int len);

}  // namespace vorn
