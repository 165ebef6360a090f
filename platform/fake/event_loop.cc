// The recorded sleep, wakes and timers, on a clock a test moves.
#include "platform/fake/fake_platform.h"
#include "platform/fake/recording.h"
#include "platform/timers.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

namespace vorn {
namespace fake {

// With the clock at 0 and timers at 10 and 30, passing 20 runs the first with the clock at 10,
// then leaves the clock at 20 and the second still set.
void pass_time(int64_t milliseconds) {
  int64_t until = state.clock + milliseconds;
  for (;;) {
    // Searched afresh each round, since a routine may set or cancel timers.
    auto first = std::min_element(state.timers.begin(), state.timers.end(),
                                  [](const Timer& a, const Timer& b) { return a.at < b.at; });
    if (first == state.timers.end() || first->at > until) break;
    // Copied and erased before it runs, so the routine can set the same timer again.
    Timer due = *first;
    state.timers.erase(first);
    state.clock = std::max(state.clock, due.at);
    due.ast(due.astprm);
  }
  state.clock = until;
}

}  // namespace fake

using fake::answer;
using fake::state;

namespace {

// A timer is identified by routine and argument together. Nothing is recorded here, so setting a
// timer logs one call, not two.
void sys_cantim_quietly(Ast ast, int astprm) {
  std::erase_if(state.timers, [&](const fake::Timer& t) { return t.ast == ast && t.astprm == astprm; });
}

}  // namespace

Status sys_setimr(int64_t milliseconds, Ast ast, int astprm) {
  sys_cantim_quietly(ast, astprm);
  state.timers.push_back(fake::Timer{state.clock + (milliseconds < 0 ? 0 : milliseconds), ast, astprm});
  return answer("sys_setimr", std::to_string(milliseconds));
}

Status sys_cantim(Ast ast, int astprm) {
  sys_cantim_quietly(ast, astprm);
  return answer("sys_cantim");
}

Status sys_hiber() {
  ++state.hiber_count;
  bool during_sleep = false;
  if (state.on_hiber) {
    std::function<void()> during = std::move(state.on_hiber);
    // Emptied before the call, so it runs once and may install a successor for the next sleep.
    state.on_hiber = nullptr;
    during();
    during_sleep = true;
  }
  Status s = answer("sys_hiber");
  // A pending wake is used up first and leaves a scheduled one in place for a later sleep.
  if (state.wake_pending) {
    state.wake_pending = false;
  } else if (state.wake_at >= 0) {
    state.clock = std::max(state.clock, state.wake_at);
    state.wake_at = -1;
  } else if (state.sleeps_need_a_wake && !during_sleep) {
    throw fake::SleptForGood{};
  }
  return s;
}

Status sys_wake() {
  ++state.wake_count;
  state.wake_pending = true;
  return answer("sys_wake");
}

Status sys_schdwk(int64_t milliseconds) {
  // There is one scheduled wake; a later call replaces it, and a negative delay means now.
  state.wake_at = state.clock + (milliseconds < 0 ? 0 : milliseconds);
  return answer("sys_schdwk", std::to_string(milliseconds));
}
Status sys_canwak() {
  state.wake_at = -1;
  return answer("sys_canwak");
}
int64_t clock_milliseconds() { return state.clock; }

}  // namespace vorn
