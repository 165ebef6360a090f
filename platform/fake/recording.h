// What the recording platform's own files share (not for the tests, which
// see fake_platform.h).
#pragma once

#include <string>

#include "platform/platform.h"

namespace vorn::fake {

// Records the call and returns the status chosen for it (success by default).
Status answer(const std::string& call, const std::string& args = "");

}  // namespace vorn::fake
