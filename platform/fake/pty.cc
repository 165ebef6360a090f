// The recorded pseudo-terminals: what is written into them, the reads and
// XON requests a test completes, the writes whose completion it holds back,
// and their buffer blocks.
#include "platform/fake/fake_platform.h"
#include "platform/fake/recording.h"
#include "platform/pty.h"
#include "platform/terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace vorn {
namespace fake {

// Plays the pseudo-terminals in memory, with the program calling the ptd_ and sys_ operations and
// a test calling the deliver and complete routines. A read or XON request is only stored when
// posted, and its routine runs when the test completes it. Writes differ: their routine runs
// inside ptd_write itself. Each XON request is held twice, by channel in xons and, for the latest
// one, in the xon_ fields, and the two have to be kept in step.
void complete_pty_read(Channel chan, std::string_view data, uint16_t status) {
  auto it = state.pty_reads.find(chan);
  if (it == state.pty_reads.end()) return;
  PostedRead r = it->second;
  // Taken out before the routine runs, because the routine may post the next read on this channel
  // and a later erase would drop that one.
  state.pty_reads.erase(it);
  auto* header = static_cast<PtdBufferHeader*>(r.buffer);
  // The length counts the 4-byte header in front of the data: a 512-byte buffer takes at most 508
  // bytes, and data beyond that is cut off. The length must therefore be at least 4.
  size_t n = std::min<size_t>(data.size(), static_cast<size_t>(r.length - 4));
  std::memcpy(reinterpret_cast<char*>(r.buffer) + 4, data.data(), n);
  header->status = status;
  header->count = static_cast<uint16_t>(n);
  r.ast(r.astprm);
}

void deliver_xon() {
  Ast ast = state.xon_ast;
  state.xon_ast = nullptr;
  // The same request is also held by channel; removing it there keeps deliver_xon_on from
  // completing it a second time.
  for (auto it = state.xons.begin(); it != state.xons.end(); ++it)
    if (it->second.ast == ast && it->second.prm == state.xon_prm) {
      state.xons.erase(it);
      break;
    }
  if (ast == nullptr) return;
  if (state.xon_iosb != nullptr) *state.xon_iosb = Iosb{static_cast<uint16_t>(state.xon_status), 0, 0};
  ast(state.xon_prm);
}

// A cancel or delete of the XON request's pseudo-terminal: it will complete
// with SS_ABORT.
void abort_xon(Channel chan) {
  // Only the status is changed here; the routine does not run until the test delivers the request.
  if (state.xon_ast != nullptr && state.xon_chan == chan) state.xon_status = SS_ABORT;
}

void deliver_xon_on(Channel chan, int room) {
  auto it = state.xons.find(chan);
  if (it == state.xons.end()) return;
  fake::XonRequest request = it->second;
  state.xons.erase(it);
  Status status = SS_NORMAL;
  // If this is also the latest request, its single-request fields are cleared so that deliver_xon
  // cannot run it again, and its status is used, which is SS_ABORT after a cancel or delete.
  if (state.xon_ast == request.ast && state.xon_prm == request.prm) {
    state.xon_ast = nullptr;
    status = state.xon_status;
  }
  if (request.iosb != nullptr) *request.iosb = Iosb{static_cast<uint16_t>(status), 0, 0};
  Ast ast = request.ast;
  int prm = request.prm;
  // The room grows before the routine runs, so a write made from the routine can already use it. A
  // channel without counted room stays uncounted.
  if (state.input_room.count(chan)) state.input_room[chan] += room;
  ast(prm);
}

bool read_posted(Channel chan) { return state.pty_reads.count(chan) != 0; }

}  // namespace fake

using fake::answer;
using fake::state;

Status ptd_create(Channel* chan, const TermChars*, Ast hangup, int astprm, void*, void*) {
  Status s = answer("ptd_create");
  *chan = state.next_channel++;
  fake::FakePty& p = state.ptys[*chan];
  p.hangup = hangup;
  p.hangup_prm = astprm;
  return s;
}

Status ptd_read(Channel chan, Ast ast, int astprm, void* buffer, int length) {
  Status s = answer("ptd_read", std::to_string(chan));
  if (!failed(s)) state.pty_reads[chan] = fake::PostedRead{ast, astprm, buffer, length, nullptr};
  return s;
}

Status ptd_write(Channel chan, Ast ast, int astprm, void* buffer, int length) {
  std::string bytes(static_cast<const char*>(buffer) + 4, static_cast<size_t>(length));
  Status s = answer("ptd_write", std::to_string(chan) + " " + bytes);
  auto* header = static_cast<PtdBufferHeader*>(buffer);
  auto room = state.input_room.find(chan);
  // With room for 3 bytes, a write of 5 records the first 3, leaves room 0 and reports
  // SS_DATAOVERUN with count 3. The next write then takes nothing until the room grows.
  if (room != state.input_room.end() && !failed(s)) {
    int taken = std::min(room->second, length);
    room->second -= taken;
    state.ptys[chan].input += bytes.substr(0, static_cast<size_t>(taken));
    state.ptys[chan].writes.push_back(bytes.substr(0, static_cast<size_t>(taken)));
    header->status = static_cast<uint16_t>(taken < length ? SS_DATAOVERUN : SS_NORMAL);
    header->count = static_cast<uint16_t>(taken);
    if (ast != nullptr) ast(astprm);
    // A caller with a routine learns of an overrun from the header, so the call itself reports
    // success; without a routine the return value has to carry it.
    return ast != nullptr ? SS_NORMAL : header->status;
  }
  if (!failed(s)) {
    state.ptys[chan].input += bytes;
    state.ptys[chan].writes.push_back(bytes);
  }
  header->status = static_cast<uint16_t>(s == 0 ? SS_NORMAL : s);
  header->count = static_cast<uint16_t>(s == SS_DATAOVERUN ? 0 : length);
  // A chosen completion status reaches the routine through the header only and does not alter the
  // return value. One is used up by each accepted write that has a routine.
  if (ast != nullptr && !failed(s) && !state.write_completions.empty()) {
    Status done = state.write_completions.front();
    state.write_completions.erase(state.write_completions.begin());
    header->status = static_cast<uint16_t>(done);
    header->count = static_cast<uint16_t>(done == SS_DATAOVERUN ? 0 : length);
  }
  // The header must be complete by now, since the routine reads its result before ptd_write has
  // returned.
  if (ast != nullptr && !failed(s)) ast(astprm);
  return s;
}

Status ptd_read_left(Channel chan, void* buffer, int length) {
  Status s = answer("ptd_read_left", std::to_string(chan));
  std::string& left = state.ptys[chan].left;
  size_t n = std::min<size_t>(left.size(), static_cast<size_t>(length - 4));
  std::memcpy(static_cast<char*>(buffer) + 4, left.data(), n);
  // What was given is removed, so repeated calls hand out the rest piece by piece and end with a
  // count of 0.
  left.erase(0, n);
  auto* header = static_cast<PtdBufferHeader*>(buffer);
  header->status = SS_NORMAL;
  header->count = static_cast<uint16_t>(n);
  return s;
}

Status ptd_cancel(Channel chan) {
  state.pty_reads.erase(chan);
  fake::abort_xon(chan);
  return answer("ptd_cancel", std::to_string(chan));
}

Status ptd_delete(Channel chan) {
  state.ptys[chan].deleted = true;
  if (state.preferred == chan) state.preferred = 0;
  state.pty_reads.erase(chan);
  fake::abort_xon(chan);
  return answer("ptd_delete", std::to_string(chan));
}

Status ptd_prefer(Channel chan) {
  state.preferred = chan;
  return answer("ptd_prefer", std::to_string(chan));
}

Status ptd_redraw(Channel chan) {
  ++state.ptys[chan].redraws;
  state.ptys[chan].shown_at_redraw = state.tty_output.size();
  return answer("ptd_redraw", std::to_string(chan));
}

Status sys_getdvi_devnam(Channel chan, char* buf, int buflen) {
  // Channel numbers start at 100 in a fresh state, so channel 100 is named /dev/pts/0 and channel
  // 101 /dev/pts/1.
  std::snprintf(buf, static_cast<size_t>(buflen), "/dev/pts/%d", chan - 100);
  return answer("sys_getdvi_devnam", std::to_string(chan));
}

Status sys_qio_setmode_xon(Channel chan, Iosb* iosb, Ast ast, int astprm) {
  Status s = answer("sys_qio_setmode_xon", std::to_string(chan));
  if (!failed(s)) {
    state.xon_ast = ast;
    state.xon_prm = astprm;
    state.xon_iosb = iosb;
    state.xon_chan = chan;
    // Set anew for each request, so an abort of an earlier one does not carry over.
    state.xon_status = SS_NORMAL;
    state.xons[chan] = fake::XonRequest{ast, astprm, iosb};
  }
  return s;
}

Status lib_get_vm_page(int count, void** base) {
  Status s = answer("lib_get_vm_page");
  *base = failed(s) ? nullptr : new unsigned char[static_cast<size_t>(count) * kPageBytes]();
  return s;
}

Status lib_free_vm_page(int, void* base) {
  // Pairs with the array new in lib_get_vm_page, so base has to be the pointer given there, or
  // null.
  delete[] static_cast<unsigned char*>(base);
  return answer("lib_free_vm_page");
}

}  // namespace vorn
