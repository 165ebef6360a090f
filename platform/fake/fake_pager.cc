// A pager for the unit tests: it runs until the test or the program ends it.
#include "platform/fake/fake_pager.h"

#include "platform/pager.h"
#include "platform/terminal.h"

namespace vorn {
namespace {

bool running = false;
Ast routine = nullptr;
int routine_prm = 0;

}  // namespace

Status lib_run_pager(int, const TermChars*, Ast done, int astprm) {
  if (running) return SS_BADPARAM;
  running = true;
  routine = done;
  routine_prm = astprm;
  return SS_NORMAL;
}

void lib_end_pager() { running = false; }

namespace fake {

bool pager_running() { return running; }

void end_pager() {
  if (!running) return;
  running = false;
  routine(routine_prm);
}

}  // namespace fake
}  // namespace vorn
