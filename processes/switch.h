// Moving the user's terminal to a process, creating it first when allowed.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

extern char image[80];  // the last result of get_image

// Kinds for mov_to's last argument besides kSubprocess and kTopLevel.
constexpr int kSwitchOnly = 0;

// Makes `letter` current (creating it with `type` when 2 or 3), reports it,
// releases its held output, types `text` into it and sends the emit string.
// Calls term_out to release the output, and term_out calls it for a request.
Status mov_to(char letter, int clear, const char* text, int type);

// The program that process `pid` runs, as shown in messages.
const char* get_image(uint32_t pid);

}  // namespace vorn
