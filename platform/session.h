// Sessions: a run that outlives the terminal it started on, and the commands
// that attach to, list and end one.
#pragma once

#include "platform/platform.h"

namespace vorn {

// A session is a run that outlives the terminal it started on: its program
// holds the pseudo-terminals, and a terminal comes and goes, handed over
// whole (the open device itself) through a socket in the user's private
// runtime directory. Session names are made of letters, digits, '.', '-'
// and '_', at most kSessionNameMax characters, not starting with '.'.
constexpr int kSessionNameMax = 64;

// What the session's program is told through its routines.
struct SessionRoutines {
  Ast attach;  // a terminal is waiting to be taken (session_take)
  Ast hangup;  // the attached terminal hung up, or its attach command was told to
  Ast end;     // `vorn end` asked the session to end, as a confirmed quit does
  // Fills `out` with the one line `vorn sessions` shows of the processes.
  void (*describe)(char* out, int size);
};

// Whether `name` can name a session.
bool session_name_valid(const char* name);

// The name a session gets by default: the user's terminal's name, "pts-3".
Status session_default_name(char* out, int size);

// Makes this run the session `name`. The command that started it stays
// behind as the session's first attach command and never returns from here;
// the session's program returns, with that command's terminal attached as
// its standard input, output and error (and as the terminal lib_asn_wth_mbx
// assigns). A session of that name that is running already, or a runtime
// directory that cannot be made private, ends the command with one line on
// standard error and exit status 1.
Status session_create(const char* name, const SessionRoutines* routines);

// Gives the attached terminal up: its attach command exits with status 0,
// with the line `why` on its terminal (null: none). The terminal channel
// stays assigned but reads and writes nothing until the next session_take.
Status session_detach(const char* why);

// Whether an attach command's terminal waits to be taken.
bool session_terminal_waiting();

// The terminal waiting since the attach routine was queued becomes the
// terminal channel's device; every pseudo-terminal gets its window size.
Status session_take();

// `vorn attach [NAME]`, `vorn sessions [--names]` and `vorn end NAME`: the
// commands' whole work, each returning the command's exit status. With
// `names_only` the listing is the live sessions' names, one a line, and
// nothing else. The end command returns once the session has ended.
int session_attach_command(const char* name);
int session_list_command(bool names_only);
int session_end_command(const char* name);

}  // namespace vorn
