// The command line in both spellings, through the whole settings stage: any
// words either become settings or a rejected line, never a crash.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "platform/fake/fake_platform.h"
#include "settings/settings.h"
#include "startup/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  vorn::fuzz::Words words(data, size);
  vorn::fake::reset();
  vorn::reset_settings();
  vorn::reset_command_line();
  vorn::fake::state.argv = words.list();
  try {
    vorn::process_command_line();
  } catch (const vorn::fake::Exited&) {
    // --help, --version and a rejected line end the program here.
  }
  return 0;
}
