// The bench the keyboard tests share: a new fake machine with the keyboard
// read posted, fresh settings and process table, and processes placed in
// slots without starting anything.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "control/exit.h"
#include "control/pseudo_terminal.h"
#include "io/terminal_writer.h"
#include "keyboard/dispatcher.h"
#include "platform/fake/fake_platform.h"
#include "platform/pty.h"
#include "processes/process_table.h"
#include "settings/settings.h"
#include "tests/unit/program_state.h"

namespace vorn {

constexpr char kCommandChar = 28;  // the default command character, control-backslash
inline const std::string kCmd(1, kCommandChar);

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    TT_CHN = 1;
    TT_MB_CHN = 2;
    post_term_reads();
    fake::state.calls.clear();
  }

  void TearDown() override { release_started_blocks(); }

  // Gives back the buffer blocks of processes a test started for real.
  void release_started_blocks() {
    for (int s = 0; s < kMaxSlots; ++s) {
      bool ours = tpline[s] >= &blocks_[0][0] && tpline[s] < &blocks_[0][0] + sizeof blocks_;
      if (tpline[s] != nullptr && !ours) lib_free_vm_page(kBlockPages, buffer_block(s));
      tpline[s] = otpline[s] = nullptr;
    }
  }

  // Process `letter` in `slot`, with a pseudo-terminal channel and buffers of
  // its own; current when `current`.
  void add_process(int slot, char letter, bool current = false, char type = kSubprocess) {
    claim_slot(slot, letter);
    proc_type[slot] = type;
    PID[slot] = type == kTopLevel ? 0 : 0x300 + static_cast<uint32_t>(slot);
    PY_CHN[slot] = 100 + slot;
    tpline[slot] = blocks_[slot] + kReadHeaderOffset + 4;
    otpline[slot] = blocks_[slot] + kWriteHeaderOffset + 4;
    mode[slot] = pmode[slot] = defmode;
    if (current) CUR = slot;
  }

  // The slot's saved output.
  void save_output(int slot, std::string_view bytes) {
    std::copy(bytes.begin(), bytes.end(), save_area(slot));
    BUFLEN[slot] = static_cast<int32_t>(bytes.size());
  }

  // Each byte through the posted keyboard read, as the user types it.
  static void type(std::string_view keys) {
    for (char c : keys) fake::type_key(static_cast<unsigned char>(c));
  }

  static std::string pty_input(int slot) { return fake::state.ptys[100 + slot].input; }
  static const std::string& screen() { return fake::state.tty_output; }

  // A bottom-line message as the program frames it.
  static std::string message(const std::string& text) { return bos + text + ceoln; }

  // A keyboard read is outstanding again.
  static bool keyboard_read_posted() { return fake::state.tty_read.ast == tt_srv; }

 private:
  unsigned char blocks_[kMaxSlots][kBlockPages * kPageBytes] = {};
};

}  // namespace vorn
