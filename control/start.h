// Starting a process in a free slot: a subprocess spawned with the command
// language, or a top-level login started by the system.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

// Claims `slot` for `letter`, creates its pseudo-terminal and starts the
// process of kind `type`. Odd: started; even: not, and the slot is free again.
Status fire_up(int slot, char letter, char type);

// Spawns the command language on `device` with the letter's prompt and
// VORN$ID, and types the auto-stuff text into it. Returns the spawn status.
Status low_lib_spawn(int slot, const char* device, uint32_t* pid, char letter);

}  // namespace vorn
