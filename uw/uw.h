// The UW multi-window protocol: function sequences to the terminal, and the
// decoder of what the terminal sends.
#pragma once

#include <cstdint>

namespace vorn {

extern uint8_t uw_state;  // input decoder: 0 data, 1 after 0x01, 2 and 3 after function 7
extern uint8_t uw_meta;   // the next byte passed on gets bit 7

// Sends 0x01, `function` and, when `argcount` > 0, `arg`, in one write.
void uw_fun(int function, int arg, int argcount);

// Decodes one byte from the terminal: returns true when it is passed on to
// the dispatcher (possibly rewritten in *byte), false when consumed.
bool uw_decode(unsigned char* byte);

}  // namespace vorn
