// The fake platform's pager: started by the program, ended by the test (as
// if it ended by itself) or by the program (lib_end_pager).
#pragma once

namespace vorn::fake {

// Whether a pager runs.
bool pager_running();

// The pager ends: its routine runs.
void end_pager();

}  // namespace vorn::fake
