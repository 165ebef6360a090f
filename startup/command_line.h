// The command line read into the run's settings (settings/settings.h): each
// entity's default, check and message, and the terminal type's control strings.
#pragma once

#include "platform/platform.h"

namespace vorn {

// The value cli_get_value returned last, or null.
extern const char* retval;

// Parses the command line into the settings; a rejected line ends the
// program with CLI_REJECTED before anything else is done.
void process_command_line();

// Whether `entity` was given (odd) or absent or negated (even).
Status cli_present(const char* entity);

// The next value of `entity` into *value (odd), or *value = null (even).
Status cli_get_value(const char* entity, const char** value);

// The last value handed out back to none, for tests.
void reset_command_line();

}  // namespace vorn
