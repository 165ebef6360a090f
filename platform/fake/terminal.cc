// The recorded terminal: its channel and mailbox, the keyboard and mailbox
// reads a test completes, typed lines for waited reads, and the writes and
// mode changes it keeps.
#include "platform/fake/fake_platform.h"
#include "platform/fake/recording.h"
#include "platform/terminal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vorn {
namespace fake {

// Holds one keyboard read and one mailbox read at a time, posted by sys_qio_readvblk and completed
// by type_key and deliver_mailbox, which do nothing when no read with a routine is posted. Waited
// reads take their bytes from the prepared lines instead and finish within the call. Writes are
// kept both joined together and one by one.
void type_key(unsigned char byte) {
  PostedRead r = state.tty_read;
  if (r.ast == nullptr) return;
  // Cleared before the routine runs, so that the routine can post the read for the next key.
  state.tty_read = PostedRead{};
  *static_cast<unsigned char*>(r.buffer) = byte;
  if (r.iosb != nullptr) {
    r.iosb->status = SS_NORMAL;
    r.iosb->count = 1;
  }
  r.ast(r.astprm);
}

void deliver_mailbox(std::string_view message, uint16_t status) {
  PostedRead r = state.mbx_read;
  if (r.ast == nullptr) return;
  state.mbx_read = PostedRead{};
  // A message longer than the posted buffer is cut, and the count tells how much was stored.
  size_t n = std::min<size_t>(message.size(), static_cast<size_t>(r.length));
  std::memcpy(r.buffer, message.data(), n);
  if (r.iosb != nullptr) {
    r.iosb->status = status;
    r.iosb->count = static_cast<uint16_t>(n);
  }
  r.ast(r.astprm);
}

}  // namespace fake

using fake::answer;
using fake::state;

Status lib_asn_wth_mbx(const char*, int, int, Channel* chan, Channel* mbx_chan) {
  Status s = answer("lib_asn_wth_mbx");
  *chan = 1;
  *mbx_chan = 2;
  return s;
}

Status sys_qio_readvblk(Channel chan, Iosb* iosb, void* buf, int len, Ast ast, int astprm) {
  Status s = answer("sys_qio_readvblk", std::to_string(chan));
  fake::PostedRead r{ast, astprm, buf, len, iosb};
  // 2 is the mailbox channel that lib_asn_wth_mbx hands out; any other channel counts as the
  // keyboard. A new read replaces the one held before.
  if (chan == 2)
    state.mbx_read = r;
  else
    state.tty_read = r;
  return s;
}

Status sys_qiow_readvblk(Channel, Iosb* iosb, char* buf, int len, uint32_t terminators) {
  // Runs before the status and the lines are looked at, so it can still choose both for this very
  // read.
  if (state.before_waited_read) state.before_waited_read();
  Status s = answer("sys_qiow_readvblk");
  int n = 0;
  // With the line "ab" and Return as a terminator, a long enough buffer gets "ab" and count 2.
  // With room for only 2 bytes the read stops before the Return, which stays as an empty line and
  // ends the next read with count 0.
  while (!failed(s) && n < len && !state.lines.empty()) {
    std::string& line = state.lines.front();
    // Each line is typed with its Return behind it.
    unsigned char c = line.empty() ? '\r' : static_cast<unsigned char>(line.front());
    if (line.empty())
      state.lines.erase(state.lines.begin());
    else
      line.erase(line.begin());
    // The terminator is consumed but neither stored nor counted. The test for less than 32 also
    // keeps the shift within the 32-bit mask.
    if (c < 32 && (terminators & (1u << c))) break;
    buf[n++] = static_cast<char>(c);
  }
  if (iosb != nullptr) {
    iosb->status = static_cast<uint16_t>(s);
    iosb->count = static_cast<uint16_t>(n);
  }
  return s;
}

Status sys_qiow_writevblk(Channel, Iosb*, const void* buf, int len) {
  std::string bytes(static_cast<const char*>(buf), static_cast<size_t>(len));
  state.tty_output += bytes;
  state.tty_writes.push_back(bytes);
  return answer("sys_qiow_writevblk", std::to_string(len));
}

Status sys_qiow_sensemode(Channel, TermChars* chr) {
  *chr = state.sensed;
  return answer("sys_qiow_sensemode");
}

Status sys_qiow_setmode(Channel, const TermChars* chr) {
  state.last_set = *chr;
  ++state.setmode_count;
  return answer("sys_qiow_setmode");
}

void sys_terminal_handover(HandoverRoutine give_back, HandoverRoutine take_again) {
  answer("sys_terminal_handover");
  state.give_back = give_back;
  state.take_again = take_again;
}

Status sys_cancel(Channel chan) {
  // The read is dropped without running its routine, so a key typed afterwards has no effect until
  // a new read is posted.
  state.tty_read = fake::PostedRead{};
  return answer("sys_cancel", std::to_string(chan));
}

Status sys_qiow_sensemode_typeahead(Channel, int* count) {
  *count = state.typeahead;
  return SS_NORMAL;
}

Status sys_qiow_setmode_hold(Channel chan, int hold) {
  state.typing_held = hold != 0;
  return answer("sys_qiow_setmode_hold", std::to_string(chan) + " " + std::to_string(hold));
}

}  // namespace vorn
