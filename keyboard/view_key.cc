// The view key. While the pager has the terminal, the terminal is in the
// modes the user had, the program reads no keys and shows nothing (its
// messages are kept for after the switch back), and the process viewed is
// not current: its output is kept, and it runs on past a full save area,
// whatever its mode. The pager's end takes the terminal back and switches to
// the process, which releases what it kept as every switch does.
#include "keyboard/view_key.h"

#include <cstdio>

#include "io/full_screen.h"
#include "io/kept_messages.h"
#include "io/terminal_writer.h"
#include "keyboard/command_keys.h"
#include "platform/history_file.h"
#include "platform/pager.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "processes/switch.h"
#include "settings/settings.h"

namespace vorn {

namespace {

void say(const char* text, char letter) {
  std::snprintf(buf, sizeof buf, "%s[%s %c]%s%s", bos, text, letter, ceoln, kBell);
  term_msg(buf);
}

// The terminal as the user had it, for the pager. Broadcasts still come
// through the mailbox, which stays as it is until the terminal comes back.
void lend_terminal() {
  leave_alternate_screen();
  TermChars lent = TT_SAV_CHR;
  lent.extended |= TT_CHR.extended & TT2_M_BRDCSTMBX;
  ST = sys_qiow_setmode(TT_CHN, &lent);
  signal_if_failed(ST);
}

void take_terminal_back() {
  LENT = 0;
  ST = sys_qiow_setmode(TT_CHN, &TT_CHR);
  signal_if_failed(ST);
}

}  // namespace

void view_key(int cur, unsigned char) {
  if (uw || cur < 0) {
    term_msg(kBell);
    return;
  }
  char letter = name[cur];
  if (HISTORY_SIZE == 0) {
    say("No history is kept (--history=0) of process", letter);
    return;
  }
  int input = history_snapshot(cur);
  if (input < 0) {
    say("Can't show the history of process", letter);
    return;
  }
  lend_terminal();
  ST = lib_run_pager(input, pager_srv, letter);
  if (failed(ST)) {
    take_terminal_back();
    match_screen(cur);
    say("Can't start the pager for process", letter);
    redraw_full_screen(cur);
    return;
  }
  LENT = 1;
  VIEWED = cur;
  CUR = -1;
}

void pager_srv(int letter) {
  VIEWED = -1;
  take_terminal_back();
  mov_to(static_cast<char>(letter), 0, "", kSwitchOnly);
  show_kept_messages();
}

}  // namespace vorn
