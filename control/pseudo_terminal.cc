// Creates a slot's pseudo-terminal: its buffer block, the user's saved
// characteristics with hang-up notice, and its channel and device name.
#include "control/pseudo_terminal.h"

#include "control/exit.h"
#include "io/terminal_writer.h"
#include "platform/pty.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "processes/process_table.h"

namespace vorn {

namespace {

void report_no_block(Status status) {
  if (status == LIB_INSVIRMEM) {
    term_msg("[Insufficent memory]\x07\n");
  } else {
    say("[LIB$GET_VM_PAGE failed - status %%X%.8X]\x07\n", status);
  }
  signal_if_failed(status);
}

}  // namespace

// A start that gets no block or no pseudo-terminal fails here, with the slot
// marked as owning neither (PY_CHN 0, tpline null), so that comp_srv gives
// back only what exists.
Status fix_a_tp(int slot) {
  PY_CHN[slot] = 0;
  tpline[slot] = nullptr;
  otpline[slot] = nullptr;
  finaltp[slot][0] = 0;

  TermChars chr = TT_SAV_CHR;
  chr.extended |= TT2_M_HANGUP;

  void* block = nullptr;
  ST = lib_get_vm_page(kBlockPages, &block);
  if (failed(ST)) {
    Status alloc_status = ST;
    report_no_block(alloc_status);
    return alloc_status;
  }
  auto* base = static_cast<unsigned char*>(block);
  tpline[slot] = base + kReadHeaderOffset + 4;
  otpline[slot] = base + kWriteHeaderOffset + 4;

  Channel chan = 0;
  ST = ptd_create(&chan, &chr, proc_type[slot] == kTopLevel ? comp_srv : nullptr, slot,
                  base + kReadHeaderOffset, base + kBlockRangeEnd);
  if (failed(ST)) {
    Status create_status = ST;
    signal_if_failed(create_status);
    return create_status;
  }
  PY_CHN[slot] = chan;

  ST = sys_getdvi_devnam(chan, finaltp[slot], sizeof finaltp[slot]);
  if (failed(ST)) {
    finaltp[slot][0] = 0;
    signal_if_failed(ST);
  }
  return SS_NORMAL;
}

void* buffer_block(int slot) { return tpline[slot] - (kReadHeaderOffset + 4); }

}  // namespace vorn
