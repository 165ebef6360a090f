// The user's terminal as the Linux platform serves it (terminal.cc,
// terminal_input.cc, terminal_output.cc, terminal_modes.cc): what the rest of
// the platform asks of it, and what its own files share, the channels they
// serve, the device the terminal channel is on, and what each forgets when
// the terminal changes.
#pragma once

#include <sys/ioctl.h>

#include "platform/platform.h"
#include "platform/terminal.h"

namespace vorn::linux_platform {

// ---- terminal.cc

extern int tty_fd;            // the terminal channel
extern int mailbox_fd;        // the mailbox channel
extern bool attached;         // the channel is on a terminal (a session may have none)
extern char device_path[64];  // the device it really is ("/dev/pts/3"); empty until found

// The path of the user's terminal device ("/dev/pts/3"), found from the
// controlling terminal; empty when there is none.
const char* terminal_device();

// The device that terminal `fd` really is ("/dev/pts/3"), also when it was
// opened as /dev/tty; false when it cannot be known.
bool terminal_device_of(int fd, char* out, int size);

// Terminal `device` named as one file name, below /dev and with each '/' a
// '-' ("/dev/pts/3": "pts-3"), in `out` of `size` bytes (cut to fit).
void device_file_name(const char* device, char* out, int size);

// The user's window size as last seen.
winsize current_window();

// The user's window changed size: every pseudo-terminal follows it.
void terminal_window_changed();

// The attached terminal: `fd` becomes the terminal channel's device (the
// channel keeps its number), its size goes to every pseudo-terminal.
void take_terminal(int fd);

// The terminal channel stays assigned but on nothing: keyboard reads are not
// served, writes and mode changes succeed and do nothing.
void drop_terminal();

// ---- terminal_input.cc

// The loop serves the posted keyboard and mailbox reads from now on.
void watch_terminal_reads();

// Typed input not yet handed out, and the posted keyboard read, are forgotten.
void drop_typed_input();

// ---- terminal_output.cc

// Terminal writes gathered and not yet written out are dropped.
void drop_gathered_output();

// Writes out what terminal writes have gathered; the loop calls it before it
// waits, and every other way to the terminal calls it before it writes.
void flush_terminal();

// Writes all of `data` to `fd`, waiting (and serving signals) while the
// device takes no more. Fails with SS_ABORT when the program is ending and
// the device did not take it in time.
Status write_waiting(int fd, const void* data, int len, int* written);

// ---- terminal_modes.cc

// The next mode change remembers the terminal's state as it then finds it.
void forget_found_modes();

// The terminal is gone: nothing to give back to it, and no raw mode.
void forget_modes();

// Puts the terminal back as it was found, from a crash signal's handler
// (async-signal-safe).
void restore_terminal_after_crash();

// Around a stop: the terminal as it was found before the program changed it,
// then again as the program last set it (nothing when it never changed it).
void give_terminal_back();
void take_terminal_again();

// Whether the terminal is in the program's raw mode, so lines printed on
// standard output and error need "\r\n".
bool terminal_raw();

// sys_qiow_setmode while the pager, not the program, is the terminal's
// foreground; without `keys_signal` the keys that would signal are keys.
Status set_modes_behind_pager(const TermChars* chr, bool keys_signal);

}  // namespace vorn::linux_platform
