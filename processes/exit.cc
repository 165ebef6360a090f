// Process end and program exit.
#include "processes/exit.h"

namespace vorn {

int32_t QUIT_IN_PROGRESS = 0;

void comp_srv(int) {}
void quit() {}

}  // namespace vorn
