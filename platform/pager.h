// The user's pager on the user's terminal: the program gives the terminal up
// for it, and takes it back when it ends or is ended.
#pragma once

#include "platform/platform.h"
#include "platform/terminal.h"

namespace vorn {

// Starts the user's pager ($PAGER, a command line for the shell; when unset,
// empty or only blanks, `less -R`, else `more`; less starts at the end) with
// `input` as its standard input and the terminal as its output; the keyboard
// is not read while it runs. `input` is the pager's from then on. The
// terminal writes gathered so far go out first. The pager is the terminal's
// foreground before the terminal gets `modes` (the user's), so the keys that
// signal in them reach the pager, never the program; a session's terminal,
// which has another foreground, gets them with those keys as keys. Once the
// pager has ended, the terminal gets its modes from before the pager back,
// then the program is its foreground again, and `done(astprm)` runs; a pager
// that stops is continued. Fails, the terminal as it was, when the pager
// cannot be started or one is already running.
Status lib_run_pager(int input, const TermChars* modes, Ast done, int astprm);

// Ends the pager, if one runs, before the terminal is given back or moved:
// its process group is hung up, and killed when it has not gone after a
// moment. Returns once it has gone, with the terminal's modes and foreground
// back as at the pager's own end; `done` does not run.
void lib_end_pager();

}  // namespace vorn
