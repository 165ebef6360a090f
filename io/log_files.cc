// Per-process log files: prefix + letter + ".LOG", holding the raw bytes of
// every chunk read from the process. The file is created for the user alone
// and replaces the user's own earlier file of that name.
#include "io/log_files.h"

#include <cstdio>

#include "platform/platform.h"
#include "processes/process_table.h"
#include "startup/settings.h"

namespace vorn {

void start_logging(int slot) {
  LOGMOD[slot] = 1;
  if (LOGFD[slot] != 0) return;  // resume into the open file
  char file_name[80];
  std::snprintf(file_name, sizeof file_name, "%.*s%c.LOG", LOG_FILE_PREFIX_LEN, log_file_prefix,
                name[slot]);
  // -1 stays: the writes then fail unnoticed and no new file is tried.
  LOGFD[slot] = rtl_creat(file_name);
}

void stop_logging(int slot) {
  if (LOGFD[slot] != 0) rtl_close(LOGFD[slot]);
  LOGFD[slot] = 0;
}

}  // namespace vorn
