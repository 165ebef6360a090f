// The helper commands a process running inside VORN uses to reach the
// program: define, deassign and show names in the job table the program
// shares with its processes, and ask it for a switch to another process;
// and, from anywhere, send a broadcast to one of the user's terminals.
#include "startup/helper_commands.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/status.h"
#include "settings/settings.h"
#include "startup/history_command.h"

namespace vorn {
namespace {

constexpr const char* kJobTable = "LNM$JOB";
constexpr size_t kMaxValue = kMaxLogicalValue;

// A helper command: its name, how many arguments it takes after the name,
// its usage line, and what it does with them.
struct Helper {
  const char* name;
  int min_args;
  int max_args;
  const char* usage;
  int (*run)(const char* const* args, int count);
};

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

// The job table is named by VORN$JOB (VORN_JOB in the environment), which the
// program sets for every process it starts.
bool inside_vorn(const char* helper) {
  char job[1024];
  uint16_t length = 0;
  ItemList item = {sizeof job, LNM_STRING, job, &length};
  ST = sys_trnlnm(0, "LNM$PROCESS", "VORN$JOB", PSL_C_SUPER, &item);
  if (!failed(ST) && length > 0) return true;
  rtl_eprintf("vorn: %s works only inside a VORN process (VORN_JOB is not set)\n", helper);
  return false;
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

int define(const char* const* args, int) {
  if (!check_name(args[0]) || !check_value(args[1])) return 1;
  ST = lib_set_logical(args[0], args[1], kJobTable);
  return failed(ST) ? report(ST, args[0]) : 0;
}

int deassign(const char* const* args, int) {
  if (!check_name(args[0])) return 1;
  ST = lib_delete_logical(args[0], kJobTable);
  return failed(ST) ? report(ST, args[0]) : 0;
}

int show(const char* const* args, int) {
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
int switch_to(const char* const* args, int count) {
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

// How long a sender waits for room in a mailbox that is full for the moment.
constexpr int kBroadcastWaitMs = 1000;

constexpr const char* kBroadcastUsage = "usage: vorn broadcast [--device=DEV] TEXT\n";

// Says why a broadcast to `device` could not be sent; returns the exit status 1.
int report_broadcast(Status status, const char* device) {
  if (status == SS_NOSUCHDEV)
    rtl_eprintf("vorn: there is no terminal %s\n", device);
  else if (status == SS_IVDEVNAM)
    rtl_eprintf("vorn: %s is not a terminal\n", device);
  else if (status == SS_NOPRIV)
    rtl_eprintf("vorn: %s is another user's terminal; broadcasts go only to your own\n", device);
  else if (status == SS_MBFULL)
    rtl_eprintf("vorn: the mailbox of terminal %s is full; the broadcast was not sent\n", device);
  else
    lib_signal(status);
  return 1;
}

// Sends TEXT as one broadcast to DEV, by default the caller's own terminal.
// A text that one message cannot hold is refused, never cut.
int broadcast(const char* const* args, int count) {
  if (count == 1 && std::strcmp(args[0], "--help") == 0) {
    rtl_printf("%s", kBroadcastUsage);
    return 0;
  }
  const char* device = nullptr;
  int i = 0;
  bool options_ended = false;
  for (; i < count && !options_ended; ++i) {
    if (std::strncmp(args[i], "--device=", 9) == 0)
      device = args[i] + 9;
    else if (std::strcmp(args[i], "--device") == 0 && i + 1 < count)
      device = args[++i];
    else if (std::strcmp(args[i], "--") == 0)
      options_ended = true;
    else
      break;
  }
  // An unknown option is not a text: a mistyped --device must not go out.
  const char* text = count - i == 1 ? args[i] : nullptr;
  if (text == nullptr || text[0] == 0 || (text[0] == '-' && !options_ended) ||
      (device != nullptr && device[0] == 0)) {
    rtl_eprintf("%s", kBroadcastUsage);
    return 2;
  }
  size_t length = std::strlen(text);
  if (length > static_cast<size_t>(kBroadcastTextMax)) {
    rtl_eprintf("vorn: the text is %zu bytes long; one broadcast holds at most %d\n", length,
                kBroadcastTextMax);
    return 1;
  }
  char own[64];
  if (device == nullptr) {
    const char* tt = rtl_getenv("TT");
    if (tt == nullptr || tt[0] == 0) {
      rtl_eprintf("vorn: broadcast has no terminal of its own to send to; name one with"
                  " --device=DEV\n");
      return 1;
    }
    std::snprintf(own, sizeof own, "%s", tt);
    device = own;
  }
  ST = sys_brkthru(text, static_cast<int>(length), device, static_cast<int>(std::strlen(device)),
                   BRK_C_DEVICE, kCarriageNewLine, BRK_C_USER16, kBroadcastWaitMs);
  return failed(ST) ? report_broadcast(ST, device) : 0;
}

// The session commands work from any terminal, inside a VORN process or not.
constexpr const char* kSessionUsage =
    "usage: vorn sessions [--names]  list your sessions (--names: only the names)\n"
    "       vorn attach [NAME]       give this terminal to session NAME\n"
    "       vorn end NAME            end session NAME, attached or not\n";

int session_usage(bool asked) {
  if (asked)
    rtl_printf("%s", kSessionUsage);
  else
    rtl_eprintf("%s", kSessionUsage);
  return asked ? 0 : 2;
}

int sessions(const char* const* args, int count) {
  if (count == 1 && std::strcmp(args[0], "--help") == 0) return session_usage(true);
  bool names = count == 1 && std::strcmp(args[0], "--names") == 0;
  if (count > (names ? 1 : 0)) return session_usage(false);
  return session_list_command(names);
}

int attach(const char* const* args, int count) {
  if (count == 1 && std::strcmp(args[0], "--help") == 0) return session_usage(true);
  if (count > 1) return session_usage(false);
  return session_attach_command(count == 1 ? args[0] : nullptr);
}

int end(const char* const* args, int count) {
  if (count == 1 && std::strcmp(args[0], "--help") == 0) return session_usage(true);
  if (count != 1) return session_usage(false);
  return session_end_command(args[0]);
}

// A command that did its work but could not print what it found failed.
int said_all(int result) {
  Status status = rtl_output_status();
  if (result != 0 || !failed(status)) return result;
  rtl_eprintf("vorn: cannot write to standard output: %s\n", status_text(status));
  return 1;
}

constexpr Helper kHelpers[] = {
    {"define", 2, 2, "vorn define NAME VALUE", define},
    {"deassign", 1, 1, "vorn deassign NAME", deassign},
    {"show", 1, 1, "vorn show NAME", show},
    {"switch", 1, 2, "vorn switch LETTER [TEXT]", switch_to},
};

}  // namespace

int run_helper_command(int argc, const char* const* argv) {
  if (argc < 2) return -1;
  if (std::strcmp(argv[1], "broadcast") == 0) return broadcast(argv + 2, argc - 2);
  if (std::strcmp(argv[1], "history") == 0) return history_command(argv + 2, argc - 2);
  if (std::strcmp(argv[1], "sessions") == 0) return sessions(argv + 2, argc - 2);
  if (std::strcmp(argv[1], "attach") == 0) return attach(argv + 2, argc - 2);
  if (std::strcmp(argv[1], "end") == 0) return end(argv + 2, argc - 2);
  for (const Helper& helper : kHelpers) {
    if (std::strcmp(argv[1], helper.name) != 0) continue;
    int count = argc - 2;
    if (count == 1 && std::strcmp(argv[2], "--help") == 0) {
      rtl_printf("usage: %s\n", helper.usage);
      return 0;
    }
    if (count < helper.min_args || count > helper.max_args) {
      rtl_eprintf("usage: %s\n", helper.usage);
      return 2;
    }
    if (!inside_vorn(helper.name)) return 1;
    return said_all(helper.run(argv + 2, count));
  }
  return -1;
}

}  // namespace vorn
