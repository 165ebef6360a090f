// The keys that choose what happens to a process's output (buffer, discard,
// print, stop) and switch its active-output buffering, multishot buffering
// and logging on and off, each confirmed on the bottom line.
#include "keyboard/mode_keys.h"

#include "io/log_files.h"
#include "io/terminal_writer.h"
#include "keyboard/keys.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

namespace {

struct ModeWord {
  unsigned char key;
  const char* word;
};

// A mode key's mode letter is its own letter.
constexpr ModeWord kModeWords[] = {
    {ctrl('b'), "Buffer"},
    {ctrl('o'), "Discard"},
    {ctrl('p'), "Print"},
    {ctrl('w'), "Stop"},
};

void report_for_process(int slot, const char* word) {
  say("%s[%s output from process %c]%s", bos, word, name[slot], ceoln);
}

void report_default(const char* word) {
  say("%s[%s output by default]%s", bos, word, ceoln);
}

// Flips a 0/1 flag; true when it is now on.
bool flip(int32_t& flag) {
  flag = flag == 0 ? 1 : 0;
  return flag != 0;
}

// Logging on (into the open file, or a new one), or off; off with
// `close_file` also closes the file so that the next start makes a new one.
// The word that confirms it, or null when the file could not be created and
// that has been said instead.
const char* toggle_logging(int slot, bool close_file) {
  if (LOGMOD[slot] == 0) {
    if (start_logging(slot)) return "Logging enabled";
    report_log_failure(slot);
    return nullptr;
  }
  LOGMOD[slot] = 0;
  if (close_file) stop_logging(slot);
  return "Logging disabled";
}

}  // namespace

void mode_key(int cur, unsigned char key) {
  for (const ModeWord& m : kModeWords) {
    if (m.key != key) continue;
    char letter = static_cast<char>(key + 0x60);
    if (cur >= 0) {
      mode[cur] = pmode[cur] = letter;
      report_for_process(cur, m.word);
    } else {
      // Processes already running keep their modes.
      defmode = letter;
      report_default(m.word);
    }
    return;
  }
}

void toggle_key(int cur, unsigned char key) {
  if (cur < 0) {
    defmode = 'b';
    report_default("Buffer");
    return;
  }
  const char* word;
  switch (key) {
    case ctrl('i'):
      word = flip(BUFMOD[cur]) ? "Actv Buffered" : "Actv Unbuffered";
      break;
    case ctrl('j'):
      word = flip(BUFMOD2[cur]) ? "Multshot Buffered" : "Multshot Unbuffered";
      break;
    case ctrl('l'):
      word = toggle_logging(cur, false);
      break;
    case ctrl('e'):
      word = toggle_logging(cur, true);
      break;
    default:
      return;
  }
  if (word != nullptr) report_for_process(cur, word);
}

}  // namespace vorn
