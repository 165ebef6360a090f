// The recorded subprocesses: spawns a test ends, kills, and the process
// information it chooses.
#include "platform/fake/fake_platform.h"
#include "platform/fake/recording.h"
#include "platform/spawn.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vorn {
namespace fake {

// Starts no real process: lib_spawn hands out the next pid and stores the completion routine under
// it, and end_subprocess later runs that routine. sys_delprc only notes the pid, so a killed
// subprocess completes when the test ends it.
void end_subprocess(uint32_t pid) {
  auto it = state.spawn_asts.find(pid);
  if (it == state.spawn_asts.end()) return;
  Ast ast = it->second;
  int prm = state.spawn_prms[pid];
  // Removed before the routine runs, so ending the same pid twice runs it once.
  state.spawn_asts.erase(it);
  ast(prm);
}

}  // namespace fake

using fake::answer;
using fake::state;

Status lib_spawn(const char* input, const char*, uint32_t, const char* process_name,
                 uint32_t* pid, Ast completion, int astprm, const char* prompt) {
  Status s = answer("lib_spawn", std::string(input) + " " + process_name + " " + prompt);
  if (failed(s)) return s;
  *pid = state.next_pid++;
  state.spawn_asts[*pid] = completion;
  state.spawn_prms[*pid] = astprm;
  return s;
}

Status sys_delprc(const uint32_t* pid) {
  Status s = answer("sys_delprc", std::to_string(*pid));
  if (!failed(s)) state.killed.push_back(*pid);
  return s;
}

Status lib_getjpi(int item, const uint32_t* pid, char* buf, int buflen, uint16_t* retlen) {
  Status s = answer("lib_getjpi", std::to_string(item));
  std::string text = item == JPI_IMAGNAME ? state.images[*pid] : std::string("sh");
  // The text is cut to the buffer and no null is added, so the caller needs the returned length to
  // find its end.
  size_t n = std::min<size_t>(text.size(), static_cast<size_t>(buflen));
  std::memcpy(buf, text.data(), n);
  if (retlen != nullptr) *retlen = static_cast<uint16_t>(n);
  return s;
}

}  // namespace vorn
