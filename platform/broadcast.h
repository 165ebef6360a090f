// Broadcasts: a short message sent to a terminal device, into its mailbox or
// onto the device itself.
#pragma once

#include "platform/platform.h"

namespace vorn {

// A broadcast message as a terminal's mailbox receives it: type and origin,
// the text's length (16 bits, least significant byte first), the text.
constexpr int kBroadcastLengthAt = 20;
constexpr int kBroadcastTextAt = 22;
constexpr int kBroadcastMessageMax = 256;
constexpr int kBroadcastTextMax = kBroadcastMessageMax - kBroadcastTextAt;  // 234

constexpr int BRK_C_DEVICE = 1;    // the target is one terminal device
constexpr int BRK_C_USER16 = 47;   // request class of a user's broadcast
constexpr int kCarriageNewLine = 32;  // carriage control: the text on a line of its own

// Sends the `length` bytes of `text` as a broadcast to the terminal device
// named by the first `device_length` characters of `device` (up to a NUL):
// into its mailbox when it has one of this user's, otherwise written on the
// device, framed as `carriage_control` asks. SS_NOSUCHDEV: no such device;
// SS_IVDEVNAM: not a terminal; SS_NOPRIV: another user's; SS_BADPARAM: more
// than kBroadcastTextMax bytes, or a target that is not BRK_C_DEVICE;
// SS_MBFULL: the mailbox had no room, and got none within `wait_ms` (0: no
// waiting at all, for a caller that must not be held up).
Status sys_brkthru(const void* text, int length, const char* device, int device_length,
                   int target_type, int carriage_control, int request_class, int wait_ms);

}  // namespace vorn
