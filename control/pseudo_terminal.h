// A slot's pseudo-terminal: its buffer block, its creation with the user's
// saved characteristics, and its channel and device name in the table.
#pragma once

#include "platform/platform.h"

namespace vorn {

// Layout of a slot's buffer block.
constexpr int kBlockPages = 4;
constexpr int kReadHeaderOffset = 512;   // read header; data at +4 (tpline)
constexpr int kWriteHeaderOffset = 2048; // write header; data at +4 (otpline)
constexpr int kBlockRangeEnd = 3584;     // end of the range given to the pseudo-terminal

// Creates the slot's pseudo-terminal (proc_type already set). Returns success.
Status fix_a_tp(int slot);

// The block's start, found from the slot's tpline entry.
void* buffer_block(int slot);

}  // namespace vorn
