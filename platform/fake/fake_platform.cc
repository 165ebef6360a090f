// The recording platform of the unit tests: its state, and the recording and
// chosen statuses that every operation of the platform's services shares.
// The operations themselves are in this folder's files named after their
// concept, as in platform/linux.
#include "platform/fake/fake_platform.h"

#include "platform/fake/recording.h"

namespace vorn {
namespace fake {

State state;

void reset() { state = State{}; }

void fail_next(const std::string& call, Status status) { state.statuses[call].push_back(status); }

Status answer(const std::string& call, const std::string& args) {
  state.calls.push_back(args.empty() ? call : call + " " + args);
  auto it = state.statuses.find(call);
  if (it == state.statuses.end() || it->second.empty()) return SS_NORMAL;
  Status s = it->second.front();
  it->second.erase(it->second.begin());
  return s;
}

}  // namespace fake
}  // namespace vorn
