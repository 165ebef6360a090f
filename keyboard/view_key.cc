// The view key. While the pager has the terminal, the terminal is in the
// modes the user had, the program reads no keys and shows nothing (its
// messages are kept for after the switch back), and the process viewed is
// not current: its output is kept, and it runs on past a full save area,
// whatever its mode. The pager's end takes the terminal back and switches to
// the process, which releases what it kept as every switch does.
#include "keyboard/view_key.h"

#include "control/switch.h"
#include "io/kept_messages.h"
#include "io/lent_terminal.h"
#include "io/terminal_handover.h"
#include "io/terminal_handover.h"
#include "io/terminal_writer.h"
#include "keyboard/keys.h"
#include "platform/history_file.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

void view_key(int cur, unsigned char) {
  if (uw || cur < 0) {
    term_msg(kBell);
    return;
  }
  char letter = name[cur];
  if (HISTORY_SIZE == 0) {
    say("%s[No history is kept (--history=0) of process %c]%s%s", bos, letter, ceoln, kBell);
    return;
  }
  int input = history_snapshot(cur);
  if (input < 0) {
    say("%s[Can't show the history of process %c]%s%s", bos, letter, ceoln, kBell);
    return;
  }
  ST = lend_terminal(input, cur, pager_srv);
  if (failed(ST)) {
    match_modes(cur);
    say("%s[Can't start the pager for process %c]%s%s", bos, letter, ceoln, kBell);
    redraw_full_screen(cur);
  }
}

void pager_srv(int letter) {
  take_terminal_back();
  mov_to(static_cast<char>(letter), 0, "", kSwitchOnly);
  show_kept_messages();
}

}  // namespace vorn
