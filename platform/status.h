// The program's side of the status convention: the status of the most recent
// platform call, and the one way a failing status is reported.
#pragma once

#include "platform/platform.h"

namespace vorn {

extern Status ST;  // status of the most recent platform call

// Reports a failing status through lib_signal (odd and 0 are success).
void signal_if_failed(Status status);

// ST back to its value at load, for tests.
void reset_status();

}  // namespace vorn
