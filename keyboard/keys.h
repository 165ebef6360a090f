// The bytes the keyboard's parts name: a control character, DEL, and the
// bell that answers a key that names nothing.
#pragma once

namespace vorn {

// The control character typed with `letter`: ctrl('b') is 2.
constexpr unsigned char ctrl(char letter) { return static_cast<unsigned char>(letter & 0x1f); }
constexpr unsigned char kDel = 127;
constexpr const char* kBell = "\x07";  // the answer to a key that names nothing

}  // namespace vorn
