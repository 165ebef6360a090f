// A run as a session: the program goes on while no terminal is attached.
// Detaching gives the terminal back as it was found; attaching takes another
// terminal as start-up took the first and shows what was kept meanwhile.
#pragma once

#include "platform/session.h"

namespace vorn {

// Makes this run the session named by the settings (the terminal's name by
// default). Returns in the session's program only.
void start_session();

// Completion routines: a terminal waits to be attached; the attached
// terminal hung up or its attach command went away.
void attach_srv(int unused);
void hangup_srv(int unused);

// Completion routine: `vorn end` asked the session to end; it ends as a
// confirmed quit does, attached or not.
void end_srv(int unused);

// What the session's program is told through (its routines and description).
const SessionRoutines* session_routines();

// The processes as `vorn sessions` shows them.
void describe_processes(char* out, int size);

struct StateSection;
extern const StateSection session_state;  // the session's routines in a handed-over run

}  // namespace vorn
