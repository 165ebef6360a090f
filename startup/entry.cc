// The image's entry point: the run-time library sets itself up, a helper
// command runs if one is named, otherwise the program's main line runs and
// its result goes to exit.
#include "platform/platform.h"
#include "platform/rtl.h"
#include "startup/helper_commands.h"
#include "startup/startup.h"
#include "startup/upgrade.h"

int main(int argc, char** argv) {
  int helper = vorn::run_helper_command(argc, argv);
  if (helper >= 0) return helper;
  vorn::rtl_start(argc, argv);
  vorn::resume_if_upgraded(argc, argv);
  vorn::rtl_exit(static_cast<vorn::Status>(vorn::main()));
}
