// Per-process log files: prefix + letter + ".LOG", holding the raw bytes of
// every chunk read from the process. The file is created for the user alone
// and replaces the user's own earlier file of that name. A file that cannot
// be created, or a write that fails, is said in one line naming the file.
#include "io/log_files.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "io/terminal_writer.h"
#include "platform/platform.h"
#include "platform/program_state.h"
#include "platform/pty.h"
#include "platform/rtl.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

char log_name[kMaxSlots][kLogNameBytes];
char log_problem[kMaxSlots][96];
bool log_write_failed[kMaxSlots];

namespace {

// More than the system holds for a pseudo-terminal: past this, what is left
// comes from a process still writing, and the slot's end does not wait for it.
constexpr int kMostLeftOver = 1 << 18;

void say_log_failure(const char* what, int slot, const char* reason) {
  say("%s[Can't %s log file %s: %s]%s", bos, what, log_name[slot], reason, ceoln);
}

}  // namespace

bool start_logging(int slot) {
  log_problem[slot][0] = 0;
  if (LOGFD[slot] != 0) {  // resume into the open file
    LOGMOD[slot] = 1;
    return true;
  }
  std::snprintf(log_name[slot], sizeof log_name[slot], "%.*s%c.LOG", LOG_FILE_PREFIX_LEN,
                log_file_prefix, name[slot]);
  int fd = rtl_creat(log_name[slot]);
  if (fd < 0) {
    std::snprintf(log_problem[slot], sizeof log_problem[slot], "%s", rtl_error_text());
    LOGMOD[slot] = 0;
    return false;
  }
  LOGFD[slot] = fd;
  LOGMOD[slot] = 1;
  log_write_failed[slot] = false;
  return true;
}

void stop_logging(int slot) {
  if (LOGFD[slot] != 0) rtl_close(LOGFD[slot]);
  LOGFD[slot] = 0;
}

void report_log_failure(int slot) {
  if (log_problem[slot][0] == 0) return;
  say_log_failure("create", slot, log_problem[slot]);
  log_problem[slot][0] = 0;
}

void log_output(int slot, const unsigned char* data, int count) {
  if (LOGMOD[slot] != 1 || LOGFD[slot] == 0 || count <= 0) return;
  if (rtl_write(LOGFD[slot], data, count) == count || log_write_failed[slot]) return;
  log_write_failed[slot] = true;
  say_log_failure("write", slot, rtl_error_text());
}

void log_left_over(int slot) {
  if (LOGMOD[slot] != 1 || LOGFD[slot] == 0 || PY_CHN[slot] == 0 || tpline[slot] == nullptr)
    return;
  auto* header = reinterpret_cast<PtdBufferHeader*>(tpline[slot] - 4);
  for (int taken = 0; taken < kMostLeftOver; taken += header->count) {
    ST = ptd_read_left(PY_CHN[slot], header, kReadBufferLength);
    if (failed(ST) || header->count == 0) return;
    log_output(slot, tpline[slot], header->count);
  }
}

void reset_log_files() {
  std::memset(log_name, 0, sizeof log_name);
  std::memset(log_problem, 0, sizeof log_problem);
  std::memset(log_write_failed, 0, sizeof log_write_failed);
}

namespace {

const StateField kStateFields[] = {
    {"log_name", &log_name, sizeof log_name},
    {"log_problem", &log_problem, sizeof log_problem},
    {"log_write_failed", &log_write_failed, sizeof log_write_failed},
};

}  // namespace

const StateSection log_files_state = {.name = "log files",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
