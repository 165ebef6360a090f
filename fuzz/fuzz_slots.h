// What a fuzz input left running is taken down before the next one: every
// subprocess ends, and every slot gives its buffer block back.
#pragma once

#include <cstdint>
#include <vector>

#include "control/pseudo_terminal.h"
#include "platform/fake/fake_platform.h"
#include "platform/pty.h"
#include "processes/process_table.h"

namespace vorn::fuzz {

inline void end_every_process() {
  std::vector<uint32_t> pids;
  for (const auto& [pid, ast] : fake::state.spawn_asts) pids.push_back(pid);
  for (uint32_t pid : pids) {
    try {
      fake::end_subprocess(pid);
    } catch (const fake::Exited&) {
      // The last process of a quit-on-idle run ends the program.
    }
  }
  for (int s = 0; s < kMaxSlots; ++s) {
    // A slot that comp_srv gave back has given back its block too.
    if (name[s] != 0 && tpline[s] != nullptr) lib_free_vm_page(kBlockPages, buffer_block(s));
    tpline[s] = otpline[s] = nullptr;
  }
}

}  // namespace vorn::fuzz
