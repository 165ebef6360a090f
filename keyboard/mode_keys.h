// The output mode keys (C-b, C-o, C-p, C-w) and the toggles (C-i, C-j, C-l, C-e).
#pragma once

namespace vorn {

// Sets the output mode named by `key` for the current process or by default.
void mode_key(int cur, unsigned char key);

// Toggles the buffering or logging named by `key` for the current process.
void toggle_key(int cur, unsigned char key);

}  // namespace vorn
