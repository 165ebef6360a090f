// What the terminal's own files share (terminal.cc, terminal_input.cc,
// terminal_output.cc, terminal_modes.cc): the channels they serve, the device
// the terminal channel is on, and what each forgets when the terminal changes.
#pragma once

namespace vorn::linux_platform {

// ---- terminal.cc

extern int tty_fd;            // the terminal channel
extern int mailbox_fd;        // the mailbox channel
extern bool attached;         // the channel is on a terminal (a session may have none)
extern char device_path[64];  // the device it really is ("/dev/pts/3"); empty until found

// ---- terminal_input.cc

// The loop serves the posted keyboard and mailbox reads from now on.
void watch_terminal_reads();

// Typed input not yet handed out, and the posted keyboard read, are forgotten.
void drop_typed_input();

// ---- terminal_output.cc

// Terminal writes gathered and not yet written out are dropped.
void drop_gathered_output();

// ---- terminal_modes.cc

// The next mode change remembers the terminal's state as it then finds it.
void forget_found_modes();

// The terminal is gone: nothing to give back to it, and no raw mode.
void forget_modes();

}  // namespace vorn::linux_platform
