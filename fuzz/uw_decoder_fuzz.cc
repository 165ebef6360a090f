// What a UW terminal sends, byte by byte through the keyboard path: windows
// made, switched and killed at its request, every state of the decoder left
// again, and the program's state sound whatever arrives.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_slots.h"
#include "io/terminal_writer.h"
#include "keyboard/dispatcher.h"
#include "platform/fake/fake_platform.h"
#include "processes/process_table.h"
#include "settings/settings.h"
#include "tests/unit/program_state.h"
#include "uw/uw.h"

namespace {

void start_in_uw_mode() {
  vorn::reset_program_state();
  vorn::reset_uw_state();
  vorn::uw = 1;
  vorn::NPROC = 7;
  vorn::first_name = '1';
  vorn::last_name = '7';
  vorn::defmode = 'p';
  vorn::flow_control = 1;
  vorn::TT_CHN = 1;
  vorn::TT_MB_CHN = 2;
  vorn::post_term_reads();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  start_in_uw_mode();
  try {
    for (size_t i = 0; i < size; ++i) vorn::fake::type_key(data[i]);
    // Whatever came before, an ask is answered at once (when the keyboard
    // is being read at all: a write may be waiting for the terminal).
    if (vorn::fake::state.tty_read.ast == nullptr) throw vorn::fake::Exited{0};
    vorn::fake::state.tty_output.clear();
    vorn::fake::type_key(0x01);
    vorn::fake::type_key(0x7a);
    if (vorn::fake::state.tty_output.find("\x01\x3b\x20") == std::string::npos) __builtin_trap();
  } catch (const vorn::fake::Exited&) {
    // The terminal asked the program to end.
  }
  vorn::fuzz::end_every_process();
  return 0;
}
