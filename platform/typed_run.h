// Typed input taken in runs: the bytes a paste brought that the keyboard has
// already read from the system, taken in one piece up to the first byte the
// caller must see on its own.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

// The bytes a run stops before: each stays for the keyboard reads.
struct RunStops {
  uint32_t bits[8] = {};
  void add(int byte) { bits[(byte >> 5) & 7] |= 1u << (byte & 31); }
  bool has(unsigned char byte) const { return (bits[byte >> 5] >> (byte & 31)) & 1u; }
};

// Takes, without waiting, up to `len` typed bytes read ahead of the keyboard
// read, ending before the first one in `stops`; that one and all behind it
// stay, in order, for the next reads. *count is how many were taken.
Status sys_qiow_take_typed_run(Channel chan, unsigned char* buf, int len, const RunStops& stops,
                               int* count);

}  // namespace vorn
