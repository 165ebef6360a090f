// The fake platform's pager: started and ended by the test.
#pragma once

namespace vorn::fake {

// Whether a pager runs, and the input it was given.
bool pager_running();
int pager_input();

// The pager ends: its routine runs.
void end_pager();

}  // namespace vorn::fake
