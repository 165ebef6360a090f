// The processes named on the command line: each started with its own output
// mode and typed text, the user left in the last one, and only then the
// first read posted on every pseudo-terminal.
#include "startup/initial_processes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "control/switch.h"
#include "io/output_reader.h"
#include "keyboard/dispatcher.h"
#include "platform/program_state.h"
#include "processes/process_table.h"
#include "settings/settings.h"
#include "startup/command_line.h"

namespace vorn {

char stuff_buf[256] = "";

namespace {

constexpr int kMaxInitial = 30;

// The START_PROCESS names up to the first one that is not a single letter
// of the process range.
int read_names(char* names) {
  int n = 0;
  while (n < kMaxInitial && (cli_get_value("START_PROCESS", &retval) & 1)) {
    char letter = ascii_upper(retval[0]);
    if (std::strlen(retval) != 1 || letter < first_name || letter > last_name) break;
    names[n++] = letter;
  }
  return n;
}

// One OUTPUT_FLAGS value per name while they last; defmode for the rest.
// An empty value counts as none given.
void read_modes(char* modes, int count) {
  int k = 0;
  for (; k < count && (cli_get_value("OUTPUT_FLAGS", &retval) & 1); ++k)
    modes[k] = retval[0] != 0 ? static_cast<char>(std::tolower(static_cast<unsigned char>(retval[0])))
                              : defmode;
  for (; k < count; ++k) modes[k] = defmode;
}

// The next STUFF_STRING value with its CR into stuff_buf, or an empty text;
// once the values have run out they are not asked for again.
void next_stuff_text(bool* more) {
  stuff_buf[0] = 0;
  if (!*more) return;
  if ((cli_get_value("STUFF_STRING", &retval) & 1) == 0) {
    *more = false;
    return;
  }
  if (retval[0] == 0) return;
  size_t n = std::min(std::strlen(retval), sizeof stuff_buf - 2);
  std::memcpy(stuff_buf, retval, n);
  stuff_buf[n] = '\r';
  stuff_buf[n + 1] = 0;
}

}  // namespace

int start_up() {
  no_current();
  if (!uw) input_state = kCommandKey;
  INIT = 1;

  if (cli_present("START_PROCESS") & 1) {
    char names[kMaxInitial];
    char modes[kMaxInitial];
    int count = read_names(names);
    read_modes(modes, count);
    bool more_stuff = true;
    for (int k = 0; k < count; ++k) {
      next_stuff_text(&more_stuff);
      char saved = defmode;
      defmode = modes[k];
      Status s = mov_to(names[k], 0, stuff_buf, defproc);
      defmode = saved;
      if ((s & 1) == 0) break;
      input_state = kNormal;
    }
  }

  // Output is handled only once every initial process exists.
  INIT = 0;
  for (int slot = 0; slot < NPROC; ++slot)
    if (name[slot] > 0) post_pty_reads(slot);
  return 1;
}

namespace {

const StateField kStateFields[] = {
    {"stuff_buf", &stuff_buf, sizeof stuff_buf},
};

}  // namespace

const StateSection initial_processes_state = {.name = "initial processes",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
