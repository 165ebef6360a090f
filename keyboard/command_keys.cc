// The key table and the commands that act on processes and on the program:
// switch, create, kill, quit, pass lines on, help, list, command mode, cancel.
#include "keyboard/command_keys.h"

#include <climits>
#include <cstring>

#include "control/process_list.h"
#include "control/switch.h"
#include "io/detach.h"
#include "io/terminal_writer.h"
#include "keyboard/command_mode.h"
#include "keyboard/control_sequences.h"
#include "keyboard/dispatcher.h"
#include "keyboard/help.h"
#include "keyboard/mode_keys.h"
#include "keyboard/view_key.h"
#include "platform/rtl.h"
#include "platform/spawn.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

namespace {

void help_key(int, unsigned char) { print_help(); }

void quit_key(int, unsigned char) {
  if (count_processes() == 0) rtl_exit(SS_NORMAL);
  diag();
  // No bos: the question follows the process list on its line.
  say("[Do you really want to quit (y or n)?]%s%s", ceol, kBell);
  input_state = kQuitAnswer;
}

void quit_when_idle_key(int, unsigned char) {
  SYNCHR_QUIT = 1;
  say("%s[Vorn: will exit when processes terminate]%s", bos, ceoln);
}

void say_cannot_kill(int slot) {
  say("%s[Can't kill top-level process %c]%s%s", bos, name[slot], ceoln, kBell);
}

void kill_key(int cur, unsigned char) {
  if (cur < 0) {
    term_msg(kBell);
    return;
  }
  if (proc_type[cur] == kTopLevel) {
    say_cannot_kill(cur);
    return;
  }
  say("%s[Do you really want to kill process %c (y or n)?]%s%s", bos, name[cur], ceol,
      kBell);
  KILL_PROC = cur;
  input_state = kKillAnswer;
}

void line_count_start(int cur, unsigned char) {
  if (cur < 0) {
    term_msg(kBell);
    return;
  }
  say("%s[Enter # lines to move (1-9):%s", bos, ceoln);
  KPRC = cur;
  input_state = kLineCount;
}

// Only a session has a terminal to give back and go on without.
void detach_key(int, unsigned char) {
  if (!SESSION) {
    term_msg(kBell);
    return;
  }
  detach_session();
}

void create_sub_key(int, unsigned char) { input_state = kCreateSub; }
void create_top_key(int, unsigned char) { input_state = kCreateTop; }
void list_key(int, unsigned char) { diag(); }
void command_mode_key(int cur, unsigned char) { cmdmode(cur); }
void cancel_key(int, unsigned char) {}

// In the order of the help screen; DEL has no line of its own.
constexpr CommandKey kTable[] = {
    {ctrl('h'), KeyColumn::kKey, "This message", help_key},
    {ctrl('z'), KeyColumn::kKey, "Quit immediately", quit_key},
    {ctrl('x'), KeyColumn::kKey, "Quit when no more processes active", quit_when_idle_key},
    {ctrl('d'), KeyColumn::kKey, "Detach, leaving the session running (--session)", detach_key},
    {ctrl('v'), KeyColumn::kKey, "View this process's kept output in the pager", view_key},
    {-1, KeyColumn::kLowerLetter, "Switch to process %c (similarly for %c thru %c)", nullptr},
    {-1, KeyColumn::kUpperLetter, "Clear screen and switch to process %c", nullptr},
    {ctrl('n'), KeyColumn::kKeyAndLetter, "Create new process %c as a subprocess", create_sub_key},
    {ctrl('t'), KeyColumn::kKeyAndLetter, "Create process %c at top level ", create_top_key},
    {ctrl('k'), KeyColumn::kKey, "Kill current subprocess", kill_key},
    {'?', KeyColumn::kKey, "List processes (* means current, +/- means waiting for output)",
     list_key},
    {ctrl('b'), KeyColumn::kKey, "Buffer output for this process", mode_key},
    {ctrl('o'), KeyColumn::kKey, "Discard output for this process", mode_key},
    {ctrl('p'), KeyColumn::kKey, "Print output from this process", mode_key},
    {ctrl('i'), KeyColumn::kKey, "Toggle buffering of active output", toggle_key},
    {ctrl('j'), KeyColumn::kKey, "Toggle multishot buffering", toggle_key},
    {ctrl('l'), KeyColumn::kKey, "Toggle logging to VORNn.LOG", toggle_key},
    {ctrl('e'), KeyColumn::kKey, "Close logfile VORNn.LOG", toggle_key},
    {'+', KeyColumn::kKey, "Enter cmd mode for 1 cmd", command_mode_key},
    {ctrl('g'), KeyColumn::kKey, "Get n lines of cur proc -> next", line_count_start},
    {ctrl('w'), KeyColumn::kKey, "Stop output from this process", mode_key},
    {-1, KeyColumn::kCommandChar, "Send command character to current process", nullptr},
    {kDel, KeyColumn::kKey, nullptr, cancel_key},
};

const CommandKey* find_key(unsigned char key) {
  for (const CommandKey& row : kTable)
    if (row.key == key && row.run != nullptr) return &row;
  return nullptr;
}

// A process letter in either case; `type` is what mov_to creates a missing
// process as (0: it does not).
void switch_by_letter(int cur, unsigned char byte, int type) {
  char letter = ascii_upper(static_cast<char>(byte));
  if (byte >= 0x80 || letter < first_name || letter > last_name) {
    term_msg(kBell);
    return;
  }
  std::string cut = build_cut_text(cur);
  int clear = !uw && byte < 'a' ? 1 : 0;
  mov_to(letter, clear, cut.c_str(), type);
}

bool is_yes(unsigned char byte) { return byte == 'y' || byte == 'Y'; }

}  // namespace

std::span<const CommandKey> command_key_table() { return kTable; }

bool session_key(int key) { return key == ctrl('d') || key == ctrl('v'); }

void command_key(int cur, unsigned char key) {
  if (const CommandKey* row = find_key(key)) {
    row->run(cur, key);
    return;
  }
  switch_by_letter(cur, key, switch_create ? defproc : kSwitchOnly);
}

void create_key(int cur, int type, unsigned char byte) {
  // These keep their meaning while a letter is awaited; every other byte,
  // the command character included, is taken as the letter.
  if (byte == ctrl('h') || byte == ctrl('n') || byte == ctrl('t') || byte == '?' || byte == kDel) {
    find_key(byte)->run(cur, byte);
    return;
  }
  switch_by_letter(cur, byte, type);
}

void quit_answer(unsigned char byte) {
  if (!is_yes(byte)) {
    term_msg(" No\r\n");
    return;
  }
  term_msg(" Yes\r");
  rtl_exit(SS_NORMAL);
}

void kill_answer(unsigned char byte) {
  int slot = KILL_PROC;
  KILL_PROC = -1;
  if (!is_yes(byte)) {
    term_msg(" No\r\n");
    return;
  }
  if (slot < 0 || name[slot] <= 0) {
    say("%s[Process already killed]%s", bos, ceoln);
  } else if (proc_type[slot] == kTopLevel) {
    say_cannot_kill(slot);
  } else {
    ST = sys_delprc(&PID[slot]);
    if (failed(ST))
      say("%s[Couldn't kill process %c]%s", bos, name[slot], ceoln);
    else
      say("%s[Killed process %c]%s", bos, name[slot], ceoln);
  }
}

void line_count_key(unsigned char byte) {
  if (byte < '1' || byte > '9') return;
  int digit = byte - '0';
  int32_t& count = CUTPAS[KPRC];
  // A count past the lines a save area can hold means all of them anyway;
  // stopping at the largest value keeps a long run of digits harmless.
  count = count > (INT32_MAX - digit) / 10 ? INT32_MAX : count * 10 + digit;
  input_state = kLineCount;
}

std::string build_cut_text(int cur) {
  if (cur < 0 || CUTPAS[cur] <= 0) return "";
  int len = BUFLEN[cur];
  int wanted = CUTPAS[cur];
  CUTPAS[cur] = 0;
  if (len <= 0) return "";
  const unsigned char* saved = save_area(cur);
  int line_feeds = 0;
  for (int i = 0; i < len; ++i)
    if (saved[i] == '\n') ++line_feeds;
  // Skip the line feeds in front of the last `wanted` ones. When there are no
  // more lines than asked for, the whole saved output goes.
  int skip = line_feeds - wanted;
  int start = 0;
  for (int i = 0; i < len && skip > 0; ++i) {
    if (saved[i] == '\n' && --skip == 0) start = i;
  }
  unsigned char text[kSaveAreaBytes];
  int n = len - start;
  std::memcpy(text, saved + start, static_cast<size_t>(n));
  // What drew the lines, and controls that would act as keys in the next
  // process (an interrupt, an erase, a Return in mid-line), are not typed.
  n = remove_control_sequences(text, n);
  n = keep_typable_text(text, n);
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

}  // namespace vorn
