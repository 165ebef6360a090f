// Command mode.
#include "keyboard/command_mode.h"

namespace vorn {

char cmdlin[128];

void cmdmode(int) {}

}  // namespace vorn
