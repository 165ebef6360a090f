// Output mode and logging keys.
#include "keyboard/mode_keys.h"

namespace vorn {

void mode_key(int, unsigned char) {}
void toggle_key(int, unsigned char) {}

}  // namespace vorn
