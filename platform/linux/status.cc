// Condition values built from errno, and lib_signal's one-line report.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/history_file.h"
#include "platform/platform.h"
#include "platform/rtl.h"

namespace vorn {
namespace {

// Failures made from an errno: facility 0x0F0, error severity, errno in bits 3..15.
constexpr Status kErrnoFacility = 0x00F00000;
// Selects bits 16..23 only. The errno field ends at bit 15, so no errno value can disturb the
// facility comparison.
constexpr Status kErrnoMask = 0x00FF0000;

struct NamedStatus {
  Status status;
  const char* name;
  const char* text;
};

constexpr NamedStatus kNamed[] = {
    {SS_NOPRIV, "SS$_NOPRIV", "insufficient privilege or object protection violation"},
    {SS_DEVOFFLINE, "SS$_DEVOFFLINE", "device is not in configuration or not available"},
    {SS_IVCHAN, "SS$_IVCHAN", "invalid I/O channel"},
    {SS_NOLOGNAM, "SS$_NOLOGNAM", "no logical name match"},
    {SS_NOLOGTAB, "SS$_NOLOGTAB", "no logical name table match"},
    {SS_NOSUCHFILE, "SS$_NOSUCHFILE", "no such file"},
    {SS_ENDOFFILE, "SS$_ENDOFFILE", "the file was made shorter"},
    {SS_BADPARAM, "SS$_BADPARAM", "bad parameter value"},
    {SS_DATAOVERUN, "SS$_DATAOVERUN", "data overrun"},
    {SS_ABORT, "SS$_ABORT", "abort"},
    {SS_EXQUOTA, "SS$_EXQUOTA", "exceeded quota"},
    {SS_MBFULL, "SS$_MBFULL", "mailbox is full"},
    {SS_NOSLOT, "SS$_NOSLOT", "no pseudo-terminal available"},
    {SS_IVDEVNAM, "SS$_IVDEVNAM", "invalid device name"},
    {SS_NOSUCHDEV, "SS$_NOSUCHDEV", "no such device available"},
    {SS_TIMEOUT, "SS$_TIMEOUT", "device timeout"},
    {LIB_INSVIRMEM, "LIB$_INSVIRMEM", "insufficient virtual memory"},
};

}  // namespace

// Five errno values become named conditions. EPERM and EACCES share one, so which of them occurred
// can't be recovered from the status.
Status errno_status(int err) {
  switch (err) {
    case EPERM:
    case EACCES: return SS_NOPRIV;
    case EIO: return SS_DEVOFFLINE;
    case EBADF: return SS_IVCHAN;
    case ENOMEM: return LIB_INSVIRMEM;
    // ENOENT (2) gives 0x00F00012: 2 << 3 is 0x10, plus severity 2. The mask keeps err to 13 bits,
    // so it cannot spill into the facility.
    default: return kErrnoFacility | (static_cast<Status>(err & 0x1FFF) << 3) | 2;
  }
}

// The caller must not free or change the result: it is a table literal or strerror's own string,
// which a later strerror call may overwrite.
const char* status_text(Status status) {
  for (const NamedStatus& n : kNamed)
    if (n.status == status) return n.text;
  // The shift drops the severity and the mask drops the facility bits: 0x00F00012 gives back 2.
  if ((status & kErrnoMask) == kErrnoFacility) return std::strerror(static_cast<int>((status >> 3) & 0x1FFF));
  return "unexpected status";
}

void lib_signal(Status status) {
  for (const NamedStatus& n : kNamed) {
    if (n.status == status) {
      rtl_eprintf("vorn: %%%s, %s\n", n.name, n.text);
      return;
    }
  }
  if ((status & kErrnoMask) == kErrnoFacility) {
    int err = static_cast<int>((status >> 3) & 0x1FFF);
    // Null for a number the C library has no symbol for, hence the fallback name below.
    const char* symbol = strerrorname_np(err);
    rtl_eprintf("vorn: %%%s, %s\n", symbol != nullptr ? symbol : "ERRNO", std::strerror(err));
    return;
  }
  rtl_eprintf("vorn: %%X%.8X, unexpected status\n", status);
}

}  // namespace vorn
