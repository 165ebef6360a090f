// Starting a process.
#include "processes/start.h"

namespace vorn {

Status fire_up(int, char, char) { return 0; }
Status low_lib_spawn(int, const char*, uint32_t*, char) { return 0; }

}  // namespace vorn
