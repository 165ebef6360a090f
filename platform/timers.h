// Timers and exit: the main line's sleep and wakes, timed completion
// routines, the clock, and the handler that runs however the program ends.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

// Sleeps until woken; completion routines run meanwhile. A wake that came
// before the sleep ends it at once.
Status sys_hiber();
Status sys_wake();
// Schedules one wake after `milliseconds`; cancels it.
Status sys_schdwk(int64_t milliseconds);
Status sys_canwak();

// Sets a timer: `ast(astprm)` runs once after `milliseconds`, unless it is
// set again (the same routine with the same argument: it moves to the new
// time) or cancelled first. Each routine and argument is a timer of its own,
// so timers of different purposes never cancel each other. SS_EXQUOTA when
// kMaxTimers are set already.
constexpr int kMaxTimers = 32;
Status sys_setimr(int64_t milliseconds, Ast ast, int astprm);
Status sys_cantim(Ast ast, int astprm);

// Milliseconds on a clock that never jumps.
int64_t clock_milliseconds();

// The exit handler block: the handler runs once, however the program ends.
struct ExitHandlerBlock {
  ExitHandlerBlock* link;
  void (*handler)();
  uint32_t arg_count;
  Status* status;
};
Status sys_dclexh(ExitHandlerBlock* block);

}  // namespace vorn
