// Upgrades: a running session becomes another build of the program without
// ending one of its processes. The session's program writes its whole state
// (the sections of state/program_state.h, the platform's first) to an
// anonymous file, keeps its descriptors open and executes the new program,
// which takes the state over and goes on; one that refuses the state
// executes the old program again with the same state.
#pragma once

#include "platform/platform.h"
#include "platform/session.h"

namespace vorn {

struct StateSection;

// The program's version as an upgrade names it (the project's, "5.2"), and
// the version of the session messages it speaks.
#ifdef VORN_TEST_VERSION
constexpr const char* kProgramVersion = VORN_TEST_VERSION;
#else
constexpr const char* kProgramVersion = VORN_VERSION;
#endif
#ifdef VORN_TEST_PROTOCOL
constexpr int kProtocolVersion = VORN_TEST_PROTOCOL;
#else
constexpr int kProtocolVersion = 1;
#endif

// Why the program's state cannot travel now (a pager has the terminal, a
// playback runs in the main line), or null when it can.
using UpgradeVeto = const char* (*)();

// Given once at the start of a session: the sections of the parts above the
// platform, in order, and the veto. The program's own executable is kept open from here on, so that a
// new program that refuses the state can go back to it.
void upgrade_prepare(const StateSection* const* sections, int count, UpgradeVeto veto);

// Whether this run is the new (or, after a refusal, the old again) program
// of an upgrade: then its state is read and put in place, every descriptor
// taken over, and the command that asked is answered; the caller goes on
// with the main line's sleep; `process_count` says how many processes the
// answer reports as kept. A state this program refuses never returns:
// the old program is executed again with it.
bool upgrade_take_over(int argc, char** argv, const StateSection* const* sections, int count,
                       const SessionRoutines* routines, int (*process_count)());

// The main line's sleep: as sys_hiber, and the one wait an upgrade asked for
// meanwhile happens in, since no other wait of the main line is left half-way.
Status main_line_sleep();

// The platform's sections, first in every state; their count.
int platform_state_sections(const StateSection* const** sections);

// `vorn upgrade [NAME]`: every live session of the user, or the one named,
// becomes the program this command runs; one line each. 0 when all did.
int session_upgrade_command(const char* name);

}  // namespace vorn
