// Sends one broadcast to one of the user's terminals, by default the
// caller's own; a text that one message cannot hold is refused, never cut.
#include "startup/broadcast_command.h"

#include <cstdio>
#include <cstring>

#include "platform/broadcast.h"
#include "platform/platform.h"
#include "platform/rtl.h"
#include "platform/status.h"
#include "startup/helper_commands.h"

namespace vorn {
namespace {

// How long a sender waits for room in a mailbox that is full for the moment.
constexpr int kBroadcastWaitMs = 1000;

// Says why a broadcast to `device` could not be sent; returns the exit status 1.
int report_broadcast(Status status, const char* device) {
  if (status == SS_NOSUCHDEV)
    rtl_eprintf("vorn: there is no terminal %s\n", device);
  else if (status == SS_IVDEVNAM)
    rtl_eprintf("vorn: %s is not a terminal\n", device);
  else if (status == SS_NOPRIV)
    rtl_eprintf("vorn: %s is another user's terminal; broadcasts go only to your own\n", device);
  else if (status == SS_MBFULL)
    rtl_eprintf("vorn: the mailbox of terminal %s is full; the broadcast was not sent\n", device);
  else
    lib_signal(status);
  return 1;
}

// The text after the options, with the device they name in *device; null
// for a line of the wrong shape. An unknown option is not a text: a
// mistyped --device must not go out.
const char* text_of(const char* const* args, int count, const char** device) {
  int i = 0;
  bool options_ended = false;
  for (; i < count && !options_ended; ++i) {
    if (std::strncmp(args[i], "--device=", 9) == 0)
      *device = args[i] + 9;
    else if (std::strcmp(args[i], "--device") == 0 && i + 1 < count)
      *device = args[++i];
    else if (std::strcmp(args[i], "--") == 0)
      options_ended = true;
    else
      break;
  }
  const char* text = count - i == 1 ? args[i] : nullptr;
  if (text == nullptr || text[0] == 0 || (text[0] == '-' && !options_ended) ||
      (*device != nullptr && (*device)[0] == 0))
    return nullptr;
  return text;
}

}  // namespace

int broadcast_command(const char* const* args, int count) {
  const char* device = nullptr;
  const char* text = text_of(args, count, &device);
  if (text == nullptr) return kUsageError;
  size_t length = std::strlen(text);
  if (length > static_cast<size_t>(kBroadcastTextMax)) {
    rtl_eprintf("vorn: the text is %zu bytes long; one broadcast holds at most %d\n", length,
                kBroadcastTextMax);
    return 1;
  }
  char own[64];
  if (device == nullptr) {
    const char* tt = rtl_getenv("TT");
    if (tt == nullptr || tt[0] == 0) {
      rtl_eprintf("vorn: broadcast has no terminal of its own to send to; name one with"
                  " --device=DEV\n");
      return 1;
    }
    std::snprintf(own, sizeof own, "%s", tt);
    device = own;
  }
  ST = sys_brkthru(text, static_cast<int>(length), device, static_cast<int>(std::strlen(device)),
                   BRK_C_DEVICE, kCarriageNewLine, BRK_C_USER16, kBroadcastWaitMs);
  return failed(ST) ? report_broadcast(ST, device) : 0;
}

}  // namespace vorn
