// The user's pager on the user's terminal: the program gives the terminal up
// for it, and takes it back when it ends.
#pragma once

#include "platform/platform.h"

namespace vorn {

// Starts the user's pager ($PAGER, a command line for the shell, else
// `less -R`, else `more`; less starts at the end) with `input` as its
// standard input and the terminal as its output, in the terminal's
// foreground (a session's terminal, which has another foreground, takes the
// keys that signal as keys instead); the keyboard is not read while it runs. `input` is the
// pager's from then on. The terminal writes
// gathered so far go out first. `done(astprm)` runs once the pager has
// ended; a pager that stops is continued. Fails when it cannot be started,
// or one is already running.
Status lib_run_pager(int input, Ast done, int astprm);

}  // namespace vorn
