// Condition values from errno, and lib_signal's report recorded on standard error.
#include "platform/fake/fake_platform.h"

#include <cstdio>
#include <string>

namespace vorn {

using fake::state;

Status errno_status(int err) { return 0x00F00002u | (static_cast<uint32_t>(err) << 3); }

const char* status_text(Status status) {
  static char text[32];
  std::snprintf(text, sizeof text, "status %%X%.8X", status);
  return text;
}

void lib_signal(Status status) {
  char line[64];
  std::snprintf(line, sizeof line, "signal %%X%.8X\n", status);
  state.err += line;
  state.calls.push_back(std::string("lib_signal ") + line);
}

}  // namespace vorn
