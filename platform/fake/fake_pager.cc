// A pager for the unit tests: it runs until the test ends it.
#include "platform/fake/fake_pager.h"

#include "platform/pager.h"

namespace vorn {
namespace {

bool running = false;
Ast routine = nullptr;
int routine_prm = 0;

}  // namespace

Status lib_run_pager(int, Ast done, int astprm) {
  if (running) return SS_BADPARAM;
  running = true;
  routine = done;
  routine_prm = astprm;
  return SS_NORMAL;
}

namespace fake {

bool pager_running() { return running; }

void end_pager() {
  if (!running) return;
  running = false;
  routine(routine_prm);
}

}  // namespace fake
}  // namespace vorn
