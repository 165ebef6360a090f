// Broadcast interception: each message read from the terminal's mailbox is
// sent on to the current process's pseudo-terminal, so it reaches the screen
// (and the log) as that process's output; with no process current it is
// written on the screen on a line of its own.
#include "broadcast/broadcast.h"

#include <algorithm>
#include <iterator>

#include "io/terminal_handover.h"
#include "io/terminal_writer.h"
#include "platform/broadcast.h"
#include "platform/privileges.h"
#include "platform/program_state.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "processes/process_table.h"

namespace vorn {

int32_t BRKTHRU = 0;
int32_t NO_OPER = 0;
uint64_t PRIVS = 0;

namespace {

// The bytes of the text: as many as the length field says, but never more
// than arrived behind the header.
int text_length() {
  int arrived = std::min<int>(TIOSBMB.count, static_cast<int>(sizeof tt_mb));
  if (arrived <= kBroadcastTextAt) return 0;
  int claimed = tt_mb[kBroadcastLengthAt] | tt_mb[kBroadcastLengthAt + 1] << 8;
  return std::min(claimed, arrived - kBroadcastTextAt);
}

void show_on_terminal(const unsigned char* text, int length) {
  begin_message();
  term_msg("\r\n");
  to_term(text, length, 1);
  term_msg("\r");
  end_message();
}

// OPER is held only around the send when the user lacks it by default.
void switch_oper(int enable) {
  if (!NO_OPER) return;
  ST = sys_setprv(enable, &PRIVS, 0);
  signal_if_failed(ST);
}

void send_to_current(const unsigned char* text, int length) {
  switch_oper(1);
  ST = sys_brkthru(text, length, finaltp[CUR], 14, BRK_C_DEVICE, kCarriageNewLine, BRK_C_USER16, 0);
  signal_if_failed(ST);
  switch_oper(0);
}

}  // namespace

void post_mailbox_read() {
  ST = sys_qio_readvblk(TT_MB_CHN, &TIOSBMB, tt_mb, static_cast<int>(sizeof tt_mb),
                        BRKTHRU ? broadcast_handler : nullptr, 0);
  signal_if_failed(ST);
}

void broadcast_handler(int) {
  ST = TIOSBMB.status;
  signal_if_failed(ST);
  const unsigned char* text = tt_mb + kBroadcastTextAt;
  int length = text_length();
  if (CUR < 0)
    show_on_terminal(text, length);
  else
    send_to_current(text, length);
  post_mailbox_read();
}

void reset_broadcast_state() {
  BRKTHRU = NO_OPER = 0;
  PRIVS = 0;
}

namespace {

const StateField kStateFields[] = {
    {"BRKTHRU", &BRKTHRU, sizeof BRKTHRU},
    {"NO_OPER", &NO_OPER, sizeof NO_OPER},
    {"PRIVS", &PRIVS, sizeof PRIVS},
};

const StateRoutine kStateRoutines[] = {
    {"broadcast_handler", broadcast_handler},
};

}  // namespace

const StateSection broadcast_state = {.name = "broadcast",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields)),
                                 .routines = kStateRoutines,
                                 .routine_count = static_cast<int>(std::size(kStateRoutines))};

}  // namespace vorn
