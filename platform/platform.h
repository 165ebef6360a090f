// The base every platform service is written in: the 32-bit condition value
// each operation returns (odd = success), the channel that names an open
// device, and the shapes of completion routines ("ASTs") and status blocks.
// Completion routines are delivered one at a time by a single-threaded event
// loop that runs inside the main line's waits. Each service has a header of
// its own beside this one (terminal.h, pty.h, spawn.h, privileges.h,
// logical_names.h, broadcast.h, timers.h, session.h, rtl.h, history_file.h,
// pager.h); together they are the only way the rest of the program reaches
// the system.
//
// Two implementations exist: platform/linux (the real one) and platform/fake
// (a recording fake the unit tests link instead).
#pragma once

#include <cstdint>

namespace vorn {

// ---------------------------------------------------------------- statuses

// A condition value: bit 0 set = success. A failure built from an errno keeps
// the errno in bits 3..15 above the fixed facility bits, so it prints stably.
using Status = uint32_t;

constexpr Status SS_NORMAL = 1;
constexpr Status SS_NOPRIV = 36;         // EPERM, EACCES
constexpr Status SS_DEVOFFLINE = 132;    // EIO
constexpr Status SS_IVCHAN = 316;        // EBADF, or a channel never assigned
constexpr Status SS_NOLOGNAM = 444;      // logical name not defined
constexpr Status SS_NOLOGTAB = 0xDBC;    // the table named is gone (its program has ended)
constexpr Status SS_NOSUCHFILE = 0x910;  // the table named was removed while its program runs
constexpr Status SS_BADPARAM = 20;       // an argument the service cannot take
constexpr Status SS_DATAOVERUN = 0x838;  // pseudo-terminal input is full
constexpr Status SS_ABORT = 44;          // I/O cancelled
constexpr Status SS_EXQUOTA = 28;        // no room for one more of a kind
constexpr Status SS_MBFULL = 0x8D8;      // a mailbox has no room for the message
constexpr Status SS_NOSLOT = 0x2A4;      // no pseudo-terminal could be had
constexpr Status SS_IVDEVNAM = 324;      // the name is not a terminal's
constexpr Status SS_NOSUCHDEV = 0x908;   // no device of that name
constexpr Status SS_NONEXPR = 0x8E8;     // no such process
constexpr Status SS_TIMEOUT = 556;       // the other side did not answer in time
constexpr Status LIB_INSVIRMEM = 1409556;  // ENOMEM
constexpr Status SS_OTHERVERSION = 0x1F8C;  // a session of another protocol (said already)
constexpr Status CLI_REJECTED = 0x10000002;  // command line refused

// Odd is success, and a status of 0 counts as success too.
constexpr bool failed(Status s) { return (s & 1) == 0 && s != 0; }

// The status that stands for errno `err`.
Status errno_status(int err);

// Reports `status` on standard error as one line: program name, symbolic
// name, the system's text. Returns; the caller goes on.
void lib_signal(Status status);

// The system's text for a failing status, as lib_signal says it, for
// messages in plain words ("File too large").
const char* status_text(Status status);

// --------------------------------------------------------- shared shapes

// A channel names an open device: the user's terminal, its mailbox or a
// pseudo-terminal master. 0 is never a valid channel.
using Channel = int32_t;

// A completion routine and its one argument.
using Ast = void (*)(int astprm);

// The slots a run's processes live in, 0 to kMaxSlots - 1: room in every
// per-slot table, the platform's (histories) and the program's alike.
constexpr int kMaxSlots = 8;

// An I/O status block: completion status, then the count of bytes moved.
struct Iosb {
  uint16_t status = 0;
  uint16_t count = 0;
  uint32_t device_info = 0;
};

// The two header words in front of every pseudo-terminal read or write buffer.
struct PtdBufferHeader {
  uint16_t status;
  uint16_t count;
};

// I/O function codes as the callers name them.
constexpr uint32_t IO_SETMODE = 0x23;
constexpr uint32_t IO_SENSEMODE = 0x27;
constexpr uint32_t IO_WRITEVBLK = 0x30;
constexpr uint32_t IO_READVBLK = 0x31;

}  // namespace vorn
