// The UW multi-window protocol's input side: the decoder of what the
// terminal sends. The sequences the program sends live in io/uw_functions.h.
#pragma once

#include <cstdint>

#include "io/uw_functions.h"

namespace vorn {

// Decoder states (uw_state).
constexpr uint8_t kUwData = 0;         // plain data
constexpr uint8_t kUwEscape = 1;       // 0x01 read: the next byte is a function byte
constexpr uint8_t kUwCanProtocol = 2;  // after "can you speak": the protocol's name byte
constexpr uint8_t kUwSetProtocol = 3;  // after "speak this": the protocol's name byte

extern uint8_t uw_state;  // input decoder: one of the kUw states above
extern uint8_t uw_meta;   // the next byte passed on gets bit 7

// What the decoder made of one byte.
enum class UwDecoded {
  consumed,  // protocol traffic: the dispatcher does not see it
  data,      // passed on as typed, perhaps with bit 7 added
  replaced,  // a control character the terminal asked to type (function 6)
};

// Decodes one byte from the terminal (or from playback) in *byte, rewriting
// it when it is passed on. A `discarded` data byte does not use up the meta
// flag, since the dispatcher drops it. Functions are acted on here, with
// mac_command set for just that long.
UwDecoded uw_decode(unsigned char* byte, bool discarded);

// The decoder back to plain data, no meta pending, for tests.
void reset_uw_state();

struct StateSection;
extern const StateSection uw_state_section;  // the UW decoder's part of a handed-over run

}  // namespace vorn
