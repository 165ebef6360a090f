// Kept output: what each process printed, the newest HISTORY_SIZE bytes of
// it, in the platform's history file of its slot.
#include "io/history.h"

#include <iterator>

#include "io/terminal_writer.h"
#include "platform/history_file.h"
#include "platform/platform.h"
#include "platform/program_state.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

namespace {

bool write_failed[kMaxSlots];  // the slot's history could not be written, and that was said
bool started[kMaxSlots];       // the slot's history was made

}  // namespace

void start_history(int slot) {
  write_failed[slot] = false;
  // Without a job table there is no private place to keep it; the run has
  // said so already (its switch requests are off too).
  ST = history_start(slot, name[slot], HISTORY_SIZE);
  started[slot] = !failed(ST);
}

void keep_output(int slot, const unsigned char* data, int count) {
  Status status = history_add(slot, data, count);
  if (!failed(status) || write_failed[slot]) return;
  write_failed[slot] = true;
  say("%s[Can't keep the history of process %c: %s]%s", bos, name[slot], status_text(status),
      ceoln);
}

bool keeps_history(int slot) { return started[slot] && !write_failed[slot]; }

void end_history(int slot) {
  started[slot] = false;
  history_end(slot);
}

void reset_history() {
  for (bool& f : write_failed) f = false;
  for (bool& s : started) s = false;
}

namespace {

const StateField kStateFields[] = {
    {"write_failed", &write_failed, sizeof write_failed},
    {"started", &started, sizeof started},
};

}  // namespace

const StateSection history_state = {.name = "history",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
