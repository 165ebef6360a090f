// The session commands hand their work to the platform's session client;
// here they only take their arguments.
#include "startup/session_commands.h"

#include <cstring>

#include "platform/platform.h"
#include "platform/session.h"
#include "platform/upgrade.h"
#include "startup/helper_commands.h"

namespace vorn {

int sessions_command(const char* const* args, int count) {
  bool names = count == 1 && std::strcmp(args[0], "--names") == 0;
  if (count > (names ? 1 : 0)) return kUsageError;
  return session_list_command(names);
}

int attach_command(const char* const* args, int count) {
  return session_attach_command(count == 1 ? args[0] : nullptr);
}

int end_command(const char* const* args, int) { return session_end_command(args[0]); }

int upgrade_command(const char* const* args, int count) {
  return session_upgrade_command(count == 1 ? args[0] : nullptr);
}

}  // namespace vorn
