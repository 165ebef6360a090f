// Kept output asked for from outside a session's processes.
#include "platform/linux/linux_platform.h"

namespace vorn::linux_platform {

Status session_history(const char*, char, int* fd) {
  *fd = -1;
  return SS_NOLOGNAM;
}

}  // namespace vorn::linux_platform
