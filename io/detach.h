// Detaching a session's terminal: the terminal given back as it was found,
// and the run going on without one until another is attached.
#pragma once

namespace vorn {

// Puts the terminal back as it was found and lets it go; `why` is the line
// its attach command shows.
void release_terminal(const char* why);

// Gives the terminal back and goes on without one (the command key, and a
// hang-up). Does nothing when this run is not a session or nothing is attached.
void detach_session();

}  // namespace vorn
