// The recorded sleep, wakes and timer, on a clock a test moves.
#include "platform/fake/fake_platform.h"
#include "platform/fake/recording.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

namespace vorn {
namespace fake {

void fire_timer() {
  Ast ast = state.timer_ast;
  state.timer_ast = nullptr;
  if (ast != nullptr) ast(state.timer_prm);
}

}  // namespace fake

using fake::answer;
using fake::state;

Status sys_setimr(int64_t milliseconds, Ast ast, int astprm) {
  state.timer_ast = ast;
  state.timer_prm = astprm;
  return answer("sys_setimr", std::to_string(milliseconds));
}

Status sys_cantim() {
  state.timer_ast = nullptr;
  return answer("sys_cantim");
}

Status sys_hiber() {
  ++state.hiber_count;
  bool during_sleep = false;
  if (state.on_hiber) {
    std::function<void()> during = std::move(state.on_hiber);
    state.on_hiber = nullptr;
    during();
    during_sleep = true;
  }
  Status s = answer("sys_hiber");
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
  state.wake_at = state.clock + (milliseconds < 0 ? 0 : milliseconds);
  return answer("sys_schdwk", std::to_string(milliseconds));
}
Status sys_canwak() {
  state.wake_at = -1;
  return answer("sys_canwak");
}
int64_t clock_milliseconds() { return state.clock; }

}  // namespace vorn
