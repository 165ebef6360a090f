// The helper commands (define, deassign, show, switch) a process runs inside
// the program: any arguments are checked before they reach the job table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/fake/fake_platform.h"
#include "startup/helper_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return -1;
  vorn::fuzz::Words words(data, size);
  vorn::fake::reset();
  vorn::fake::state.process_names["VORN$JOB"] = "/nonexistent/job";
  std::vector<const char*> argv = {"vorn"};
  argv.insert(argv.end(), words.list().begin(), words.list().end());
  try {
    vorn::run_helper_command(static_cast<int>(argv.size()), argv.data());
  } catch (const vorn::fake::Exited&) {
  }
  return 0;
}
