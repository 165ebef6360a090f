// Starting a process in a free slot: claim it, reset its per-process fields,
// create its pseudo-terminal, then spawn the command language on it or leave
// it to the system's login.
#include "control/start.h"

#include <cstdio>
#include <cstring>

#include "control/exit.h"
#include "control/pseudo_terminal.h"
#include "io/history.h"
#include "io/log_files.h"
#include "io/output_reader.h"
#include "io/output_tail.h"
#include "io/uw_functions.h"
#include "platform/logical_names.h"
#include "platform/pty.h"
#include "platform/rtl.h"
#include "platform/spawn.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

namespace {

constexpr int kPromptMax = 49;        // the command language takes no longer prompt
constexpr int kProcessNameMax = 63;   // terminal name, '_', letter

// Odd: the process runs.
bool started(Status status) { return (status & 1) != 0; }

void reset_slot_fields(int slot, char type) {
  COUNT[slot] = 0;
  blocked[slot] = 0;
  BUFMOD[slot] = 0;
  BUFMOD2[slot] = 0;
  LOGMOD[slot] = 0;
  LOGFD[slot] = 0;
  py_post[slot] = 0;
  mode[slot] = defmode;
  pmode[slot] = defmode;
  BUFLEN[slot] = 0;
  RUNON_LEN[slot] = 0;
  proc_type[slot] = type;
  PID[slot] = 0;
}

// The user's terminal name without a leading '_' or a trailing ':', then
// "_" and the letter; a very long terminal name is cut so the letter stays.
void build_process_name(char letter, char* out, int size) {
  const char* tt = rtl_getenv("TT");
  if (tt == nullptr) tt = "";
  if (tt[0] == '_') ++tt;
  int len = static_cast<int>(std::strlen(tt));
  if (len > 0 && tt[len - 1] == ':') --len;
  int room = size - 3;  // '_', the letter, NUL
  if (len > room) len = room;
  std::snprintf(out, static_cast<size_t>(size), "%.*s_%c", len, tt, letter);
}

// prompt_begin, the letter, prompt_end; what would pass kPromptMax is cut.
void build_prompt(char letter, char (&out)[kPromptMax + 1]) {
  size_t n = 0;
  auto append = [&](const char* text, size_t size) {
    for (size_t i = 0; i < size && text[i] != 0 && n < kPromptMax; ++i) out[n++] = text[i];
  };
  append(prompt_begin, sizeof prompt_begin);
  append(&letter, 1);
  append(prompt_end, sizeof prompt_end);
  out[n] = 0;
}

// The auto-stuff text, one byte per write; these writes go unchecked.
void auto_stuff(int slot) {
  for (int i = 0; i < DEF_STUFF_LEN; ++i) {
    otpline[slot][0] = static_cast<unsigned char>(def_stuff_buf[i]);
    ST = ptd_write(PY_CHN[slot], nullptr, 0, otpline[slot] - 4, 1);
  }
}

}  // namespace

Status fire_up(int slot, char letter, char type) {
  claim_slot(slot, letter);
  reset_slot_fields(slot, type);

  Status result = fix_a_tp(slot);
  if (started(result) && type != kTopLevel)
    result = low_lib_spawn(slot, finaltp[slot], &PID[slot], letter);

  if (started(result)) {
    start_history(slot);
    start_tail(slot);
    if (AUTO_LOG) start_logging(slot);
    post_pty_reads(slot);
    if (uw && !mac_command) uw_fun(uw_open_window(slot), 0, 0);
  } else {
    comp_srv(slot);
  }
  return result;
}

Status low_lib_spawn(int slot, const char* device, uint32_t* pid, char letter) {
  char process_name[kProcessNameMax + 1];
  build_process_name(letter, process_name, sizeof process_name);

  char prompt[kPromptMax + 1];
  build_prompt(letter, prompt);

  const char id[2] = {letter, 0};
  ST = lib_set_logical("VORN$ID", id, nullptr);
  signal_if_failed(ST);

  Status spawn_status = lib_spawn(device, device, CLI_M_NOWAIT, process_name, pid, comp_srv,
                                  slot, prompt);
  ST = spawn_status;
  if (!started(spawn_status))
    rtl_printf("[Low level spawn failed - status %%X%.8X]", spawn_status);
  else if (DEF_STUFF_LEN > 0)
    auto_stuff(slot);

  ST = lib_delete_logical("VORN$ID", nullptr);
  signal_if_failed(ST);
  return spawn_status;
}

}  // namespace vorn
