// Any datagram in the terminal's mailbox, of any length or content, with a
// process current or none: handled without reading past what arrived, and
// the next read always posted.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "broadcast/broadcast.h"
#include "io/terminal_writer.h"
#include "platform/fake/fake_platform.h"
#include "platform/privileges.h"
#include "processes/process_table.h"
#include "settings/settings.h"
#include "tests/unit/program_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1024) return -1;
  vorn::reset_program_state();
  // The first byte chooses the setting: a process current, UW mode, OPER.
  const uint8_t setting = data[0];
  vorn::BRKTHRU = 1;
  vorn::PRIVS = (setting & 4) != 0 ? vorn::PRV_M_OPER : 0;
  if ((setting & 2) != 0) {
    vorn::uw = 1;
    vorn::NPROC = 7;
    vorn::first_name = '1';
    vorn::last_name = '7';
  }
  vorn::TT_CHN = 1;
  vorn::TT_MB_CHN = 2;
  if ((setting & 1) != 0) {
    vorn::claim_slot(0, vorn::uw ? '1' : 'A');
    std::strcpy(vorn::finaltp[0], "/dev/pts/0");
    vorn::CUR = 0;
  }
  vorn::post_mailbox_read();
  // The read's buffer is marked beyond what arrives: a mark in what the
  // handler passes on is a byte it read past the message.
  constexpr char kMark = '\xee';
  std::string_view message(reinterpret_cast<const char*>(data + 1), size - 1);
  const vorn::fake::PostedRead& read = vorn::fake::state.mbx_read;
  std::memset(read.buffer, kMark, static_cast<size_t>(read.length));
  vorn::fake::deliver_mailbox(message, (setting & 8) != 0 ? 0x2c : 1);
  if (vorn::fake::state.mbx_read.ast == nullptr) __builtin_trap();
  if (message.find(kMark) == std::string_view::npos) {
    for (const std::string& text : vorn::fake::state.broadcasts)
      if (text.find(kMark) != std::string::npos) __builtin_trap();
    if (vorn::fake::state.tty_output.find(kMark) != std::string::npos) __builtin_trap();
  }
  return 0;
}
