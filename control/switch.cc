// Moving the user's terminal to a process: stay, switch, refuse or create,
// report it on the bottom line, release what the process held back, type the
// caller's text into it and send the current process's emit string.
#include "control/switch.h"

#include <cstring>
#include <iterator>

#include "control/start.h"
#include "io/keystroke_delivery.h"
#include "io/log_files.h"
#include "io/output_release.h"
#include "io/screens.h"
#include "io/terminal_handover.h"
#include "io/terminal_state.h"
#include "io/terminal_writer.h"
#include "io/uw_functions.h"
#include "platform/program_state.h"
#include "platform/pty.h"
#include "platform/spawn.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

char image[80] = "";

namespace {

// The slot on the screen; its output is what the platform serves first.
void make_current(int slot) {
  CUR = slot;
  ST = ptd_prefer(PY_CHN[slot]);
  signal_if_failed(ST);
}

Status stay(char letter, const char* prefix, int text_len) {
  BUFMOD[CUR] = 0;
  mode[CUR] = pmode[CUR];
  if (text_len == 0 && !uw)
    say("%s[Already in process %c%c, %s]%s", prefix, letter, mode[CUR], get_image(PID[CUR]),
        ceoln);
  return 1;
}

Status switch_to(int slot, const char* prefix) {
  make_current(slot);
  mode[slot] = pmode[slot];
  ECHNEW[slot] = BUFMOD[slot] != 0 ? 1 : 0;
  BUFMOD[slot] = 0;
  match_modes(slot);
  if (!uw)
    say("%s[Switch to process %c%c, %s]%s", prefix, name[slot], mode[slot],
        get_image(PID[slot]), ceoln);
  if (draws_screen(slot))
    screen_out(slot, 1);
  else if (blocked[slot] || BUFLEN[slot] > 0)
    term_out(slot);
  // A release may have acted on a request and gone on elsewhere.
  if (CUR == slot) redraw_full_screen(slot);
  return 1;
}

Status refuse(char letter, int clear) {
  say("%s[Process %c nonexistent\x07 (type %s C-%c %c to create it)]%s", bos, letter,
      ctlchar_str, defproc == kTopLevel ? 't' : 'n', clear ? letter : ascii_lower(letter), ceoln);
  return 0;
}

Status create(char letter, const char* prefix, int type) {
  int slot = uw ? letter - first_name : next_slot();
  if (slot == -1) {
    if (CUR >= 0)
      say("%s[No process slots left--still in %c%c]%s", bos, name[CUR], mode[CUR], ceoln);
    else
      say("%s[No process slots left]%s", bos, ceoln);
    return 0;
  }
  // The new process starts on the normal screen, and its first text goes there.
  start_slot_state(slot);
  if (!uw) match_modes(slot);
  if (!uw)
    say("%s[Starting %s%c...%s", prefix, type == kTopLevel ? "top-level process " : "subprocess ",
        letter, ceol);

  Status result = fire_up(slot, letter, static_cast<char>(type));
  if ((result & 1) == 0) {
    if (uw) {
      uw_fun(uw_close_window(slot), 0, 0);
      say("%s[Couldn't start start process %c]%s", prefix, letter, ceoln);
    } else if (CUR >= 0) {
      say("failed!!\x07--still in %c%c]%s", name[CUR], mode[CUR], ceoln);
      match_state(CUR);
      redraw_full_screen(CUR);
    } else {
      say("failed!!\x07]%s", ceoln);
    }
    return result;
  }
  if (!uw)
    say("done; now in process %c%c, %s]%s\r", letter, mode[slot], get_image(PID[slot]), ceol);
  // A log that could not be created is said after the start, not inside it.
  report_log_failure(slot);
  make_current(slot);
  if (blocked[slot]) term_out(slot);
  return result;
}

// The first byte alone, then the rest.
void type_text(const char* text, int len) {
  if (len <= 0 || CUR < 0) return;
  type_into(CUR, text, 1);
  type_into(CUR, text + 1, len - 1);
}

void emit() {
  if (CUR < 0 || emitchr[CUR][0] == 0 || EMITLEN[CUR] <= 0) return;
  int len = EMITLEN[CUR] < static_cast<int>(sizeof emitchr[CUR])
                ? EMITLEN[CUR]
                : static_cast<int>(sizeof emitchr[CUR]);
  type_into(CUR, emitchr[CUR], len);
}

void terminate_image(uint16_t len) {
  image[len < sizeof image ? len : sizeof image - 1] = 0;
}

}  // namespace

Status mov_to(char letter, int clear, const char* text, int type) {
  int len = static_cast<int>(std::strlen(text));
  const char* prefix = clear ? clr : bos;
  Status result;
  bool arrived;
  if (CUR >= 0 && name[CUR] == letter) {
    result = stay(letter, prefix, len);
    arrived = true;
  } else if (PROCNO[letter - first_name] >= 0) {
    result = switch_to(PROCNO[letter - first_name], prefix);
    arrived = true;
  } else if (type == kSwitchOnly) {
    result = refuse(letter, clear);
    arrived = false;
  } else {
    result = create(letter, prefix, type);
    arrived = (result & 1) != 0;
  }
  if (arrived) type_text(text, len);
  emit();
  return result;
}

void serve_switch_request(char letter, const char* text) { mov_to(letter, 0, text, defproc); }

const char* get_image(uint32_t pid) {
  if (pid == 0) return "<TOP>";
  uint16_t len = 0;
  ST = lib_getjpi(JPI_IMAGNAME, &pid, image, sizeof image - 1, &len);
  if (failed(ST)) return "<UNKNOWN>";
  terminate_image(len);
  if (len == 0) {
    ST = lib_getjpi(JPI_CLINAME, &pid, image, sizeof image - 1, &len);
    if (failed(ST)) return "<UNKNOWN>";
    terminate_image(len);
    return image;
  }
  // The program's own name: after the directory, before the first '.'.
  const char* start = std::strrchr(image, kDirectoryEnd);
  start = start != nullptr ? start + 1 : image;
  size_t keep = std::strcspn(start, ".");
  std::memmove(image, start, keep);
  image[keep] = 0;
  return image;
}

namespace {

const StateField kStateFields[] = {
    {"image", &image, sizeof image},
};

}  // namespace

const StateSection switch_state = {.name = "switch",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
