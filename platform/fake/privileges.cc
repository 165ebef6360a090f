// The recorded privileges: the masks a test chooses, and the changes asked for.
#include "platform/fake/fake_platform.h"
#include "platform/fake/recording.h"
#include "platform/privileges.h"

#include <cstdio>
#include <string>

namespace vorn {

using fake::answer;
using fake::state;

Status lib_getjpi_privs(int item, uint64_t* mask) {
  *mask = item == JPI_PROCPRIV ? state.procpriv : state.imagpriv;
  return answer("lib_getjpi_privs", std::to_string(item));
}

Status sys_setprv(int enable, const uint64_t* mask, int) {
  char args[48];
  std::snprintf(args, sizeof args, "%d %llx", enable, static_cast<unsigned long long>(*mask));
  return answer("sys_setprv", args);
}

}  // namespace vorn
