// The recorded broadcasts: each text and where it was sent.
#include "platform/broadcast.h"
#include "platform/fake/fake_platform.h"
#include "platform/fake/recording.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace vorn {

using fake::answer;
using fake::state;

Status sys_brkthru(const void* text, int length, const char* device, int device_length,
                   int target_type, int carriage_control, int request_class, int wait_ms) {
  // The length bounds the search for a terminating zero, so a device name without one is read no
  // further than device_length.
  std::string name(device, strnlen(device, static_cast<size_t>(device_length)));
  char args[64];
  int n = std::snprintf(args, sizeof args, " %d %d %d", target_type, carriage_control, request_class);
  // Appended at offset n, after the three numbers, so calls without a wait keep the shorter
  // record.
  if (wait_ms != 0) std::snprintf(args + n, sizeof args - static_cast<size_t>(n), " wait %d", wait_ms);
  Status s = answer("sys_brkthru", name + args);
  // The text is kept even when the chosen status is a failure.
  state.broadcasts.emplace_back(static_cast<const char*>(text), static_cast<size_t>(length));
  return s;
}

}  // namespace vorn
