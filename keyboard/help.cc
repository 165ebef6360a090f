// The help screen: a heading naming the command character, one line per row
// of the key table, and a closing line, each written as one message.
#include "keyboard/help.h"

#include <cstdio>

#include "io/terminal_writer.h"
#include "keyboard/command_keys.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

namespace {

// The name a key goes by: "C-" and the letter for a control character.
void key_name(int key, char* out, size_t size) {
  if (key < 32)
    std::snprintf(out, size, "C-%c", ascii_lower(static_cast<char>(key + 64)));
  else if (key == 32)
    std::snprintf(out, size, "SPC");
  else if (key == 127)
    std::snprintf(out, size, "DEL");
  else
    std::snprintf(out, size, "%c", key);
}

void key_column(const CommandKey& row, char* out, size_t size) {
  switch (row.column) {
    case KeyColumn::kKey:
      key_name(row.key, out, size);
      break;
    case KeyColumn::kKeyAndLetter: {
      char key[8];
      key_name(row.key, key, sizeof key);
      std::snprintf(out, size, "%s %c", key, ascii_lower(first_name));
      break;
    }
    case KeyColumn::kLowerLetter:
      std::snprintf(out, size, "%c", ascii_lower(first_name));
      break;
    case KeyColumn::kUpperLetter:
      std::snprintf(out, size, "%c", first_name);
      break;
    case KeyColumn::kCommandChar:
      std::snprintf(out, size, "%s", ctlchar_str);
      break;
  }
}

void write_heading() {
  if (CTLCHAR >= 0 && CTLCHAR <= 31)
    say("%sVORN commands are preceded by %s (control-%c).  The commands are:%s", bos,
        ctlchar_str, ascii_lower(static_cast<char>(CTLCHAR + 64)), ceoln);
  else
    say("%sVORN commands are preceded by %s.  The commands are:%s", bos, ctlchar_str, ceoln);
}

}  // namespace

void for_each_help_line(void (*emit)(const char* line), bool session_keys) {
  for (const CommandKey& row : command_key_table()) {
    if (row.help == nullptr) continue;
    if (!session_keys && session_key(row.key)) continue;
    // UW windows are named by digits and the screen is never cleared for them.
    if (row.column == KeyColumn::kUpperLetter && uw) continue;
    char column[16];
    key_column(row, column, sizeof column);
    char text[96];
    std::snprintf(text, sizeof text, row.help, first_name, ascii_lower(first_name),
                  ascii_lower(last_name));
    char line[128];
    std::snprintf(line, sizeof line, "%-8s%s", column, text);
    emit(line);
  }
}

void print_help() {
  write_heading();
  for_each_help_line([](const char* line) {
    say("\r    %s%s", line, ceoln);
  }, SESSION != 0);
  say("\rType HELP VORN for more information.%s", ceoln);
}

}  // namespace vorn
