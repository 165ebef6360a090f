// The table of helper commands and what is done for all of them alike: the
// usage on --help and on a line of the wrong shape, the check that a
// job-table request runs inside VORN, and the exit status of a command whose
// standard output could not be written.
#include "startup/helper_commands.h"

#include <cstring>

#include "platform/broadcast.h"
#include "platform/logical_names.h"
#include "platform/platform.h"
#include "platform/rtl.h"
#include "platform/session.h"
#include "platform/status.h"
#include "startup/broadcast_command.h"
#include "startup/history_command.h"
#include "startup/job_table_commands.h"
#include "startup/session_commands.h"

namespace vorn {
namespace {

constexpr int kAny = 1 << 16;  // no upper bound: the handler takes options

// A row: the command's name, how many arguments it takes after the name,
// its usage text, whether it works only inside a VORN process (it uses the
// job table VORN_JOB names), and its handler.
struct HelperCommand {
  const char* name;
  int min_args;
  int max_args;
  const char* usage;
  bool needs_job_table;
  int (*run)(const char* const* args, int count);
};

// The session commands share one usage text: each is one way to use a session.
constexpr const char* kSessionUsage =
    "usage: vorn sessions [--names]  list your sessions (--names: only the names)\n"
    "       vorn attach [NAME]       give this terminal to session NAME\n"
    "       vorn end NAME            end session NAME, attached or not\n"
    "       vorn upgrade [NAME]      move session NAME (default: every one) to this program\n";

constexpr HelperCommand kCommands[] = {
    {"history", 1, 3, "usage: vorn history [--session=NAME] LETTER\n", false, history_command},
    {"broadcast", 1, kAny, "usage: vorn broadcast [--device=DEV] TEXT\n", false, broadcast_command},
    {"define", 2, 2, "usage: vorn define NAME VALUE\n", true, define_command},
    {"deassign", 1, 1, "usage: vorn deassign NAME\n", true, deassign_command},
    {"show", 1, 1, "usage: vorn show NAME\n", true, show_command},
    {"switch", 1, 2, "usage: vorn switch LETTER [TEXT]\n", true, switch_command},
    {"sessions", 0, 1, kSessionUsage, false, sessions_command},
    {"attach", 0, 1, kSessionUsage, false, attach_command},
    {"end", 1, 1, kSessionUsage, false, end_command},
    {"upgrade", 0, 1, kSessionUsage, false, upgrade_command},
};

// The job table is named by VORN$JOB (VORN_JOB in the environment), which the
// program sets for every process it starts.
bool inside_vorn(const char* command) {
  char job[1024];
  uint16_t length = 0;
  ItemList item = {sizeof job, LNM_STRING, job, &length};
  ST = sys_trnlnm(0, "LNM$PROCESS", "VORN$JOB", PSL_C_SUPER, &item);
  if (!failed(ST) && length > 0) return true;
  rtl_eprintf("vorn: %s works only inside a VORN process (VORN_JOB is not set)\n", command);
  return false;
}

// A command that did its work but could not print what it found failed.
int said_all(int result) {
  Status status = rtl_output_status();
  if (result != 0 || !failed(status)) return result;
  rtl_eprintf("vorn: cannot write to standard output: %s\n", status_text(status));
  return 1;
}

int run(const HelperCommand& command, const char* const* args, int count) {
  if (count == 1 && std::strcmp(args[0], "--help") == 0) {
    rtl_printf("%s", command.usage);
    return 0;
  }
  int result = kUsageError;
  if (count >= command.min_args && count <= command.max_args) {
    if (command.needs_job_table && !inside_vorn(command.name)) return 1;
    result = command.run(args, count);
  }
  if (result == kUsageError) rtl_eprintf("%s", command.usage);
  return result;
}

}  // namespace

int run_helper_command(int argc, const char* const* argv) {
  if (argc < 2) return -1;
  for (const HelperCommand& command : kCommands)
    if (std::strcmp(argv[1], command.name) == 0) return said_all(run(command, argv + 2, argc - 2));
  return -1;
}

}  // namespace vorn
