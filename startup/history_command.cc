// `vorn history [--session=NAME] LETTER` writes what process LETTER printed,
// as kept, to standard output: from the run this command runs inside (its
// job table, VORN_JOB), or from the session NAME, from any terminal.
#include "startup/history_command.h"

#include <cstring>

#include "platform/history_file.h"
#include "platform/platform.h"
#include "platform/rtl.h"
#include "platform/session.h"
#include "processes/process_table.h"
#include "startup/helper_commands.h"

namespace vorn {
namespace {

constexpr int kStandardOutput = 1;

// A process is named by a letter, or by a digit 1 to 7 in UW mode.
bool process_letter(const char* text, char* letter) {
  if (std::strlen(text) != 1) return false;
  char c = ascii_upper(text[0]);
  if (!((c >= 'A' && c <= 'Z') || (c >= '1' && c <= '7'))) return false;
  *letter = c;
  return true;
}

int report(Status status, const char* session, char letter) {
  if (status == SS_OTHERVERSION)
    return 1;  // the line that says which version it runs is said
  if (status == SS_NOLOGNAM && session != nullptr)
    rtl_eprintf("vorn: there is no session %s (vorn sessions lists them)\n", session);
  else if (status == SS_TIMEOUT && session != nullptr)
    rtl_eprintf("vorn: session %s is not answering\n", session);
  else if (status == SS_NOLOGNAM)
    rtl_eprintf("vorn: history works only inside a VORN process (VORN_JOB is not set);"
                " from elsewhere name a session with --session=NAME\n");
  else if (status == SS_NOLOGTAB)
    rtl_eprintf("%s", kVornEnded);
  else if (status == SS_NOSUCHFILE)
    rtl_eprintf("%s", kJobTableRemoved);
  else if (status == SS_NONEXPR)
    rtl_eprintf("vorn: there is no process %c\n", letter);
  else if (status == SS_NOPRIV)
    rtl_eprintf("vorn: the history of process %c is not private; it is not shown\n", letter);
  else
    rtl_eprintf("vorn: cannot write the history of process %c: %s\n", letter, status_text(status));
  return 1;
}

// What a history that was copied leaves to say: nothing while it grows; a
// process that keeps none, or one whose history stopped, says why.
int kept_words(const KeptHistory& kept, char letter) {
  if (kept.stopped == 0 && kept.size > 0) return 0;
  if (kept.stopped == 0)
    rtl_eprintf("vorn: process %c keeps no history (--history=0)\n", letter);
  else if (kept.copied == 0)
    rtl_eprintf("vorn: process %c keeps no history (%s)\n", letter, status_text(kept.stopped));
  else
    rtl_eprintf("vorn: the history of process %c stopped growing (%s); this is what it kept\n",
                letter, status_text(kept.stopped));
  return 1;
}

}  // namespace

int history_command(const char* const* args, int count) {
  const char* session = nullptr;
  int i = 0;
  if (i < count && std::strncmp(args[i], "--session=", 10) == 0) session = args[i++] + 10;
  else if (i + 1 < count && std::strcmp(args[i], "--session") == 0) {
    session = args[i + 1];
    i += 2;
  }
  // An option it does not know is a usage error, not a process's name.
  if (count - i != 1 || (session != nullptr && session[0] == 0) || args[i][0] == '-')
    return kUsageError;
  if (session != nullptr && !session_name_valid(session)) {
    rtl_eprintf("vorn: invalid session name '%s'\n", session);
    return 1;
  }
  char letter;
  if (!process_letter(args[i], &letter)) {
    rtl_eprintf("vorn: \"%s\" names no process: a process is named by one letter, A to Z"
                " (1 to 7 in UW mode)\n", args[i]);
    return 1;
  }
  KeptHistory kept;
  Status status = history_copy_out(session, letter, kStandardOutput, &kept);
  if (failed(status)) return report(status, session, letter);
  return kept_words(kept, letter);
}

}  // namespace vorn
