// A pager for the unit tests: it runs until the test or the program ends it.
#include "platform/fake/fake_pager.h"

#include "platform/pager.h"

namespace vorn {
namespace {

bool running = false;
int given = -1;
Ast routine = nullptr;
int routine_prm = 0;

}  // namespace

Status lib_run_pager(int input, const TermChars*, Ast done, int astprm) {
  if (running) return SS_BADPARAM;
  running = true;
  given = input;
  routine = done;
  routine_prm = astprm;
  return SS_NORMAL;
}

void lib_end_pager() {
  running = false;
  given = -1;
}

namespace fake {

bool pager_running() { return running; }
int pager_input() { return given; }

void end_pager() {
  if (!running) return;
  running = false;
  given = -1;
  routine(routine_prm);
}

}  // namespace fake
}  // namespace vorn
