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
// Releases the output through term_out, which may hand a process's request
// back here (serve_switch_request) while it does.
Status mov_to(char letter, int clear, const char* text, int type);

// A process asked to be switched to `letter` with `text` typed there: the
// switch a letter key makes, creating the process as the default kind says.
void serve_switch_request(char letter, const char* text);

// The program that process `pid` runs, as shown in messages.
const char* get_image(uint32_t pid);

struct StateSection;
extern const StateSection switch_state;  // the switch's part of a handed-over run

}  // namespace vorn
