// Privileges on Linux. OPER is owning one's terminal device, and so being
// the one its broadcasts are meant for; PHY_IO is running as root. There
// are no installed images, and nothing to switch on or off.
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/linux_platform.h"
#include "platform/linux/terminal.h"
#include "platform/privileges.h"

namespace vorn {
namespace {

bool owns_terminal() {
  const char* device = linux_platform::terminal_device();
  struct stat sb;
  return device[0] != 0 && stat(device, &sb) == 0 && sb.st_uid == geteuid();
}

}  // namespace

Status lib_getjpi_privs(int item, uint64_t* mask) {
  if (mask == nullptr) return SS_BADPARAM;
  switch (item) {
    case JPI_PROCPRIV:
      *mask = (owns_terminal() ? PRV_M_OPER : 0) | (geteuid() == 0 ? PRV_M_PHY_IO : 0);
      return SS_NORMAL;
    case JPI_IMAGPRIV:
      *mask = 0;
      return SS_NORMAL;
    default:
      return SS_BADPARAM;
  }
}

Status sys_setprv(int, const uint64_t*, int) { return SS_NORMAL; }

}  // namespace vorn
