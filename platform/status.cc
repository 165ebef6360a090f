// ST and its check, the same over the real platform and the recording one.
#include "platform/status.h"

namespace vorn {

Status ST = 0;

void signal_if_failed(Status status) {
  if (failed(status)) lib_signal(status);
}

void reset_status() { ST = 0; }

}  // namespace vorn
