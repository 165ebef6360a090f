// Pseudo-terminals: one for each process, made, read, written, cancelled and
// deleted through its channel, with the memory its buffers live in.
#pragma once

#include "platform/platform.h"
#include "platform/terminal.h"

namespace vorn {

// Creates a pseudo-terminal whose terminal side has the characteristics
// `chr` and the user's window size. With `hangup` given, a login is started
// on it by the system when the first carriage return is written into it, and
// `hangup(astprm)` runs once that login has gone away. `range` is the buffer
// range later reads and writes use.
Status ptd_create(Channel* chan, const TermChars* chr, Ast hangup, int astprm,
                  void* range_start, void* range_end);

// Posts a read: once output is there, up to `length` - 4 bytes are placed
// behind the header at `buffer`, status and count are filled in and
// `ast(astprm)` runs. While no read is posted the output waits in the kernel.
Status ptd_read(Channel chan, Ast ast, int astprm, void* buffer, int length);

// Writes `length` bytes from behind the header at `buffer` as typed input,
// without blocking. Without `ast`: returns SS_DATAOVERUN when only part was
// taken, with the count taken in the header. With `ast`: returns whether the
// write was queued; status (SS_NORMAL or SS_DATAOVERUN) and count arrive in
// the header when `ast(astprm)` runs later from the event loop.
Status ptd_write(Channel chan, Ast ast, int astprm, void* buffer, int length);

// Takes output still waiting on a pseudo-terminal that is about to be
// deleted, without waiting for more: up to `length` - 4 bytes behind the
// header at `buffer`, status and count filled in; a count of 0 means none is left.
Status ptd_read_left(Channel chan, void* buffer, int length);

// Cancels the outstanding read and XON request on a pseudo-terminal. The
// read's routine does not run; the XON request still completes, with SS_ABORT
// in its status block, so that whoever waits for it is told.
Status ptd_cancel(Channel chan);

// Deletes the pseudo-terminal: whatever still runs on it is hung up. An XON
// request still outstanding completes with SS_ABORT, as on ptd_cancel.
Status ptd_delete(Channel chan);

// The pseudo-terminal whose output the user watches: while others have output
// too, its output is served first and theirs waits its turn, never for good.
// 0 for none. A deleted one is forgotten.
Status ptd_prefer(Channel chan);

// Asks the program in the foreground of the pseudo-terminal to draw its
// screen again, whole, as after a change of window size: the window is made a
// row shorter and given back once the program has printed after the change,
// each change signalling the program; one that has not printed within 500 ms
// gets it back then and is asked again at its next output. With no such
// program, or a redraw under way, nothing is sent.
Status ptd_redraw(Channel chan);

// The name of the terminal side of a pseudo-terminal ("/dev/pts/N").
Status sys_getdvi_devnam(Channel chan, char* buf, int buflen);

// The XON request: `ast(astprm)` runs once the pseudo-terminal takes input
// again (SS_NORMAL in `iosb`), or once the request is cancelled (SS_ABORT).
Status sys_qio_setmode_xon(Channel chan, Iosb* iosb, Ast ast, int astprm);

// Blocks of memory for pseudo-terminal buffers, `count` pages of kPageBytes.
constexpr int kPageBytes = 1024;
Status lib_get_vm_page(int count, void** base);
Status lib_free_vm_page(int count, void* base);

}  // namespace vorn
