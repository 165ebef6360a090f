// The only writers to the screen while the program runs: process output on
// behalf of a slot, and the program's messages on behalf of the current
// process; plain, in pieces of at most 1200 bytes, or framed for UW.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace vorn {

// The user's terminal, opened and taken over at start (get_tt_info) and given
// back by the exit handler; every read and write of it goes through these.
extern Channel TT_CHN;       // the terminal: keyboard reads, screen writes
extern Channel TT_MB_CHN;    // its broadcast mailbox
extern TermChars TT_SAV_CHR; // characteristics as found at start
extern TermChars TT_CHR;     // characteristics as set by the program
extern Iosb TIOSB;           // status block of the keyboard read and of screen writes
extern Iosb TIOSBMB;         // status block of the mailbox read
extern unsigned char tt_mb[256];  // the mailbox message buffer

constexpr int kTermWriteMax = 1200;      // bytes in one terminal write

extern unsigned char term_buf[kTermWriteMax];  // UW staging buffer, shared with uw_fun (io/uw_functions.h)
extern int8_t uwLastWin;                 // slot whose window the last UW write selected; -1 at start
extern int32_t LENT;                     // the terminal is lent to the pager: nothing is shown
extern int32_t DETACHED;                 // a session with no terminal attached: nothing is shown

// Whether the terminal is not the program's now (detached, or lent to the
// pager): nothing can be shown on it.
inline bool terminal_away() { return DETACHED != 0 || LENT != 0; }

// Writes `count` bytes on behalf of `slot` (-1 allowed; nothing in UW mode).
// While the terminal is away what comes here is a message, and it is kept
// instead.
void to_term(const void* data, int count, int slot);

// Writes a NUL-terminated message on behalf of the current process, in a
// readable rendition.
void term_msg(const char* text);

// Formats a message (cut to 255 bytes) and writes it as term_msg does; the
// format carries its own frame (bos or clr, ceol or ceoln, a bell).
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The terminal's values and the UW window choice back to their start values,
// for tests.
void reset_terminal_writer();

struct StateSection;
extern const StateSection terminal_writer_state;  // the terminal's part of a handed-over run

}  // namespace vorn
