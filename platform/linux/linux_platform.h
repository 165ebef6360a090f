// What the Linux platform's own files share with each other (not for the
// program's parts, which see only platform/platform.h).
#pragma once

#include "platform/platform.h"

namespace vorn::linux_platform {

// The user's private runtime directory (0700, owned by the user, not a link),
// made on first use under $XDG_RUNTIME_DIR or /tmp; null when it cannot be
// made private, after one warning line on standard error.
const char* runtime_directory();

// Creates this run's job table (a fresh 0700 directory inside the runtime
// directory) and names it in VORN_JOB for the processes started later. A
// failure leaves the job table off (one warning line); the program goes on.
void create_job_table();

// Removes this run's job table and everything in it; safe to call twice.
void remove_job_table();

// Whether the terminal is in the program's raw mode, so lines printed on
// standard output and error need "\r\n".
bool terminal_raw();

}  // namespace vorn::linux_platform
