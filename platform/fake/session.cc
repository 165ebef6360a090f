// The recorded sessions: the calls are recorded; a test plays the attach
// command's part through session_waiting.
#include "platform/fake/fake_platform.h"
#include "platform/fake/recording.h"
#include "platform/session.h"

#include <cstdio>
#include <string>

namespace vorn {

using fake::answer;
using fake::state;

// Records the session calls and keeps what they were given, so a test can run the stored routines
// or check the detach line. The waiting terminal is a flag the test sets, and session_take uses it
// up. A take with no terminal waiting gives SS_IVCHAN and is not recorded.
bool session_name_valid(const char* name) { return name != nullptr && name[0] != 0 && name[0] != '.'; }

Status session_default_name(char* out, int size) {
  std::snprintf(out, static_cast<size_t>(size), "pts-7");
  return SS_NORMAL;
}

Status session_create(const char* name, const SessionRoutines* routines) {
  state.session_routines = *routines;
  return answer("session_create", name);
}

Status session_detach(const char* why) {
  state.session_detached_with = why != nullptr ? why : "";
  return answer("session_detach");
}

bool session_terminal_waiting() { return state.session_waiting; }

Status session_take() {
  if (!state.session_waiting) return SS_IVCHAN;
  // Cleared before the chosen status is fetched, so the terminal no longer waits even when the
  // take is made to fail.
  state.session_waiting = false;
  return answer("session_take");
}

int session_attach_command(const char*) { return 1; }
int session_list_command(bool) { return 0; }
int session_end_command(const char*) { return 1; }

}  // namespace vorn
