// The command keys typed after the command character, and the states in
// which a command waits for one more byte.
#pragma once

namespace vorn {

// A command key (dispatcher state 1) with the dispatcher's copy of CUR.
void command_key(int cur, unsigned char key);

// The byte after C-n or C-t (states 2 and 3).
void create_key(int cur, unsigned char byte);

// The answer to the quit question (state 4).
void quit_answer(unsigned char byte);

// The answer to the kill question (state 5).
void kill_answer(unsigned char byte);

// A byte of the line count after C-g (state 6).
void line_count_key(unsigned char byte);

}  // namespace vorn
