// The job-table commands: define, deassign and show names in the job table
// the program shares with its processes, and ask it for a switch to another
// process. The command table has checked that the caller is inside VORN.
#include "startup/job_table_commands.h"

#include <cstring>

#include "platform/platform.h"
#include "platform/rtl.h"
#include "platform/status.h"
#include "settings/settings.h"
#include "startup/helper_commands.h"

namespace vorn {
namespace {

constexpr const char* kJobTable = "LNM$JOB";
constexpr size_t kMaxValue = kMaxLogicalValue;

bool check_name(const char* name) {
  if (valid_logical_name(name)) return true;
  rtl_eprintf("vorn: invalid name \"%s\": a name is made of A-Z, 0-9, $ and _\n", name);
  return false;
}

bool check_value(const char* value) {
  size_t length = std::strlen(value);
  if (length <= kMaxValue) return true;
  rtl_eprintf("vorn: the value is %zu bytes long; at most %zu are allowed\n", length, kMaxValue);
  return false;
}

// Translates `name` in the job table into `value`; the status of the lookup.
Status look_up(const char* name, char* value, uint16_t size, uint16_t* length) {
  ItemList item = {size, LNM_STRING, value, length};
  ST = sys_trnlnm(0, kJobTable, name, PSL_C_SUPER, &item);
  return ST;
}

// Says why a call on the job table failed; returns the exit status 1.
int report(Status status, const char* name) {
  if (status == SS_NOLOGNAM) {
    rtl_eprintf("vorn: %s is not defined\n", name);
  } else if (status == SS_NOLOGTAB) {
    rtl_eprintf("%s", kVornEnded);
  } else if (status == SS_NOSUCHFILE) {
    rtl_eprintf("%s", kJobTableRemoved);
  } else if (status == SS_NOPRIV) {
    rtl_eprintf("vorn: the job table named by VORN_JOB is not private"
                " (it must be a directory of yours, not a link, that only you can write)\n");
  } else {
    lib_signal(status);
  }
  return 1;
}

}  // namespace

int define_command(const char* const* args, int) {
  if (!check_name(args[0]) || !check_value(args[1])) return 1;
  ST = lib_set_logical(args[0], args[1], kJobTable);
  return failed(ST) ? report(ST, args[0]) : 0;
}

int deassign_command(const char* const* args, int) {
  if (!check_name(args[0])) return 1;
  ST = lib_delete_logical(args[0], kJobTable);
  return failed(ST) ? report(ST, args[0]) : 0;
}

int show_command(const char* const* args, int) {
  if (!check_name(args[0])) return 1;
  char value[kMaxValue + 1];
  uint16_t length = 0;
  if (failed(look_up(args[0], value, sizeof value, &length))) return report(ST, args[0]);
  rtl_printf("%.*s\n", static_cast<int>(length), value);
  return 0;
}

// The program acts on VORN$SWITCH as soon as it sees it, so the text goes in
// first. The program types at most one translation's worth of it, so a
// longer text is refused rather than cut.
int switch_command(const char* const* args, int count) {
  if (std::strlen(args[0]) != 1) {
    rtl_eprintf("vorn: switch takes one character naming the process, not \"%s\"\n", args[0]);
    return 1;
  }
  if (count == 2) {
    size_t length = std::strlen(args[1]);
    if (length > TRNLNM_ITEM.buffer_length) {
      rtl_eprintf("vorn: the text is %zu bytes long; at most %u can be typed into a process\n",
                  length, static_cast<unsigned>(TRNLNM_ITEM.buffer_length));
      return 1;
    }
    ST = lib_set_logical("VORN$STUFF", args[1], kJobTable);
    if (failed(ST)) return report(ST, "VORN$STUFF");
  }
  ST = lib_set_logical("VORN$SWITCH", args[0], kJobTable);
  if (failed(ST)) {
    Status why = ST;
    if (count == 2) lib_delete_logical("VORN$STUFF", kJobTable);  // no stale text for later
    return report(why, "VORN$SWITCH");
  }
  return 0;
}

}  // namespace vorn
