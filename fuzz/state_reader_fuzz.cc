// A state of any content, read as a new program reads the one an upgrade
// hands it: refused with a reason or taken whole, never read past its end,
// never half put in place.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/program_state.h"
#include "startup/upgrade.h"
#include "tests/unit/program_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return -1;
  vorn::reset_program_state();
  int count = 0;
  const vorn::StateSection* const* sections = vorn::program_state_sections(&count);
  char why[vorn::kStateWhyBytes] = "";
  bool taken = vorn::read_state(data, size, sections, count, why, sizeof why);
  // A refusal always says why; a state taken says nothing.
  if (taken == (why[0] != 0)) __builtin_trap();
  vorn::reset_program_state();
  return 0;
}
