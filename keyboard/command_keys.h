// The command keys typed after the command character (or alone while no
// process is current): one table of key, help line and handler that both the
// dispatcher and the help screen read, and the states in which a command
// waits for one more byte.
#pragma once

#include <span>
#include <string>

#include "keyboard/keys.h"

namespace vorn {

// What the help screen shows in the key column of a row.
enum class KeyColumn {
  kKey,           // the key's name: "C-h", "?"
  kKeyAndLetter,  // the key's name, a space, the first process letter in lower case
  kLowerLetter,   // the first process letter in lower case: switches
  kUpperLetter,   // the first process letter: clears the screen, then switches; not in UW mode
  kCommandChar,   // the command character's name
};

// One row of the key table, in the order of the help screen.
struct CommandKey {
  int key;            // the byte (after the delete swap) that runs it; -1: no single byte
  KeyColumn column;
  // The help line's text after the key column, or null for no line. It is a
  // format in which %c stands for the first process letter, then that letter
  // and the last one in lower case, as far as the text uses them.
  const char* help;
  void (*run)(int cur, unsigned char key);  // null: the dispatcher handles it
};

// The whole table: the keys, the letter rows and the command character's row.
std::span<const CommandKey> command_key_table();

// Whether the key's help line is shown on the help screen of a session only:
// a plain run's screen stays as it always was.
bool session_key(int key);

// A command key (dispatcher state 1) with the dispatcher's copy of CUR. The
// dispatcher has set state 0; a key that waits for more sets its own state.
void command_key(int cur, unsigned char key);

// The byte after C-n (type 2) or C-t (type 3).
void create_key(int cur, int type, unsigned char byte);

// The answer to the quit question.
void quit_answer(unsigned char byte);

// The answer to the kill question.
void kill_answer(unsigned char byte);

// A byte of the line count after C-g.
void line_count_key(unsigned char byte);

// The last CUTPAS lines of the slot's saved output (empty when none are
// asked for); the count is used up.
std::string build_cut_text(int cur);

}  // namespace vorn
