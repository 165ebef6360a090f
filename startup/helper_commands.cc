// Helper commands.
#include "startup/helper_commands.h"

namespace vorn {

int run_helper_command(int, const char* const*) { return -1; }

}  // namespace vorn
