// The fake platform's pager: started and ended by the test.
#pragma once

namespace vorn::fake {

// Whether a pager runs.
bool pager_running();

// The pager ends: its routine runs.
void end_pager();

}  // namespace vorn::fake
