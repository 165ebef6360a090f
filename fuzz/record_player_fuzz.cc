// A playback file of any content, played through the keyboard path: every
// item read within what the file holds, pauses of any length, and playback
// always ending with its message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_slots.h"
#include "io/terminal_writer.h"
#include "keyboard/dispatcher.h"
#include "platform/fake/fake_pager.h"
#include "platform/fake/fake_platform.h"
#include "platform/rtl.h"
#include "processes/process_table.h"
#include "record/record.h"
#include "settings/settings.h"
#include "tests/unit/program_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return -1;
  vorn::reset_program_state();
  vorn::reset_record_state();
  // The first byte chooses the gear and the lock; the rest is the file.
  const uint8_t setting = data[0];
  vorn::GEAR = (setting & 1) != 0 ? -1.0f : (setting & 2) != 0 ? 0.001f : 4.0f;
  vorn::KEYBOARD_LOCKED = (setting & 4) != 0 ? 1 : 0;
  vorn::TT_CHN = 1;
  vorn::TT_MB_CHN = 2;
  vorn::post_term_reads();
  vorn::fake::state.readable["keys"] =
      std::string(reinterpret_cast<const char*>(data + 1), size - 1);
  vorn::PLAYBACK = 1;
  vorn::PLAYBACK_FD = vorn::rtl_open("keys");
  bool ended = false;
  try {
    vorn::play_back(vorn::play_key);
    // A played-back view key lends the terminal to a pager, which ends only
    // when told: what was said meanwhile is shown at its end.
    if (vorn::fake::pager_running()) vorn::fake::end_pager();
    ended = vorn::fake::state.tty_output.find("[Vorn: playback ended]") != std::string::npos;
  } catch (const vorn::fake::Exited&) {
    ended = true;  // a played-back quit key
  }
  vorn::fuzz::end_every_process();
  if (!ended) __builtin_trap();
  return 0;
}
