// Initial processes.
#include "startup/initial_processes.h"

namespace vorn {

char stuff_buf[256] = "";

int start_up() { return 1; }

}  // namespace vorn
