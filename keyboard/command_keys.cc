// Command keys.
#include "keyboard/command_keys.h"

namespace vorn {

void command_key(int, unsigned char) {}
void create_key(int, unsigned char) {}
void quit_answer(unsigned char) {}
void kill_answer(unsigned char) {}
void line_count_key(unsigned char) {}

}  // namespace vorn
