// The process list on the bottom line: each live process's letter and output
// mode, '*' for the current one, '+' for held or discarded output, '-' for
// saved output waiting, '>' for saved output that ran on past the save area.
#include "control/process_list.h"

#include <cstdio>

#include "io/terminal_writer.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

namespace {

const char* marker(int slot) {
  if (slot == CUR) return "*";
  if (blocked[slot]) return "+";
  if (RUNON_LEN[slot] > 0) return ">";
  if (BUFLEN[slot] > 0) return "-";
  return "";
}

}  // namespace

void diag() {
  if (count_processes() == 0) {
    say("%s[No processes] %s", bos, ceoln);
    return;
  }
  // One entry of at most four characters per slot.
  char entries[kMaxSlots * 4 + 1] = "";
  process_entries(entries, sizeof entries);
  say("%s[Processes:%s] %s", bos, entries, ceoln);
}

void process_entries(char* out, int size) {
  out[0] = 0;
  int n = 0;
  for (int s = 0; s < NPROC && n < size; ++s) {
    if (name[s] <= 0) continue;
    n += std::snprintf(out + n, static_cast<size_t>(size - n), " %c%c%s", name[s], mode[s],
                       marker(s));
  }
}

}  // namespace vorn
