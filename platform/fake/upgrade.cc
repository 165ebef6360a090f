// The recorded upgrades: the sections given are kept for the tests; no run
// ever arrives by an upgrade here.
#include "platform/fake/fake_platform.h"
#include "platform/fake/recording.h"
#include "platform/timers.h"
#include "platform/upgrade.h"

namespace vorn {

void upgrade_prepare(const StateSection* const*, int, UpgradeVeto) {}

bool upgrade_take_over(int, char**, const StateSection* const*, int, const SessionRoutines*,
                       int (*)()) {
  return false;
}

Status main_line_sleep() { return sys_hiber(); }

int platform_state_sections(const StateSection* const** sections) {
  *sections = nullptr;
  return 0;
}

int session_upgrade_command(const char*) { return 1; }

}  // namespace vorn
