// The user's terminal: its characteristics record, its keyboard and mailbox
// reads, its writes and its modes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

// ------------------------------------------------ terminal characteristics

// The characteristics record of a terminal. The first 12 bytes are the words
// the callers change; `device_state` carries the device's complete state
// (modes and window size) so that setting a sensed record back restores the
// device exactly. Only bits of `basic` and `extended` are meant to be changed.
struct TermChars {
  uint8_t devclass = 0;
  uint8_t type = 0;
  uint16_t width = 0;     // page width (columns)
  uint32_t basic = 0;     // low 24 bits: basic characteristics; top byte: page length
  uint32_t extended = 0;  // extended characteristics
  alignas(8) unsigned char device_state[160] = {};
};

constexpr uint32_t TT_M_NOECHO = 0x2;
constexpr uint32_t TT_M_ESCAPE = 0x8;
constexpr uint32_t TT_M_HOSTSYNC = 0x10;
constexpr uint32_t TT_M_TTSYNC = 0x20;
constexpr uint32_t TT_M_MBXDSABL = 0x10000;
constexpr uint32_t TT_M_NOBRDCST = 0x20000;
constexpr uint32_t TT2_M_HANGUP = 0x4;
constexpr uint32_t TT2_M_BRDCSTMBX = 0x10;
constexpr uint32_t TT2_M_PASTHRU = 0x40000;

// ------------------------------------------------------- the user's terminal

// Opens the user's terminal ("SYS$COMMAND": the controlling terminal) and its
// broadcast mailbox. Without a controlling terminal it says so on standard
// error and ends the program with the failing exit status; nothing has been
// changed then.
Status lib_asn_wth_mbx(const char* device, int maxmsg, int bufquo, Channel* chan,
                       Channel* mbx_chan);

// IO$_READVBLK with a completion routine: reads up to `len` bytes (the
// keyboard: 1; the mailbox: one message) and then runs `ast(astprm)`. With a
// null `ast` the read is queued and never looked at.
Status sys_qio_readvblk(Channel chan, Iosb* iosb, void* buf, int len, Ast ast, int astprm);

// IO$_READVBLK waited: reads from the terminal until `len` bytes have come or
// a byte whose bit is set in `terminators` (bit n = byte n, n < 32), which is
// not stored. Bytes read ahead come first. No completion routine runs
// meanwhile; signals are served.
Status sys_qiow_readvblk(Channel chan, Iosb* iosb, char* buf, int len, uint32_t terminators);

// IO$_WRITEVBLK waited: every byte is written when it returns.
Status sys_qiow_writevblk(Channel chan, Iosb* iosb, const void* buf, int len);

// IO$_SENSEMODE and IO$_SETMODE with a characteristics record.
Status sys_qiow_sensemode(Channel chan, TermChars* chr);
Status sys_qiow_setmode(Channel chan, const TermChars* chr);

// Cancels the outstanding reads on a terminal channel; their routines do not run.
Status sys_cancel(Channel chan);

// IO$_SENSEMODE with the type-ahead count: how many typed bytes the keyboard
// has read from the system ahead of the reads posted so far.
Status sys_qiow_sensemode_typeahead(Channel chan, int* count);

// Holds typed input back (hold nonzero) or lets it come again: while held,
// keyboard reads take only what was read ahead already, and the rest stays
// with the system, whose buffer then makes the typist wait.
Status sys_qiow_setmode_hold(Channel chan, int hold);

// What is written to the terminal when a job-control stop or a crash gives it
// back, before its modes go back as found, and when a continue takes it
// again, after they are set again: each routine puts at most
// kHandoverBytes in `out` and returns the count. The give-back routine may
// run in a crash's signal handler: it only reads and formats.
constexpr int kHandoverBytes = 1024;
using HandoverRoutine = int (*)(char* out);
void sys_terminal_handover(HandoverRoutine give_back, HandoverRoutine take_again);

}  // namespace vorn
