// The recording platform of the unit tests: every operation of platform.h,
// answered from and recorded into fake::state.
#include "platform/fake/fake_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace vorn {
namespace fake {

State state;

void reset() { state = State{}; }

void fail_next(const std::string& call, Status status) { state.statuses[call].push_back(status); }

// Records the call and returns the status chosen for it (success by default).
Status answer(const std::string& call, const std::string& args = "") {
  state.calls.push_back(args.empty() ? call : call + " " + args);
  auto it = state.statuses.find(call);
  if (it == state.statuses.end() || it->second.empty()) return SS_NORMAL;
  Status s = it->second.front();
  it->second.erase(it->second.begin());
  return s;
}

std::map<std::string, std::string>& table_for(const char* table) {
  if (table != nullptr && std::strcmp(table, "LNM$JOB") == 0) return state.job_names;
  return state.process_names;
}

void complete_pty_read(Channel chan, std::string_view data, uint16_t status) {
  auto it = state.pty_reads.find(chan);
  if (it == state.pty_reads.end()) return;
  PostedRead r = it->second;
  state.pty_reads.erase(it);
  auto* header = static_cast<PtdBufferHeader*>(r.buffer);
  size_t n = std::min<size_t>(data.size(), static_cast<size_t>(r.length - 4));
  std::memcpy(reinterpret_cast<char*>(r.buffer) + 4, data.data(), n);
  header->status = status;
  header->count = static_cast<uint16_t>(n);
  r.ast(r.astprm);
}

void type_key(unsigned char byte) {
  PostedRead r = state.tty_read;
  if (r.ast == nullptr) return;
  state.tty_read = PostedRead{};
  *static_cast<unsigned char*>(r.buffer) = byte;
  if (r.iosb != nullptr) {
    r.iosb->status = SS_NORMAL;
    r.iosb->count = 1;
  }
  r.ast(r.astprm);
}

void end_subprocess(uint32_t pid) {
  auto it = state.spawn_asts.find(pid);
  if (it == state.spawn_asts.end()) return;
  Ast ast = it->second;
  int prm = state.spawn_prms[pid];
  state.spawn_asts.erase(it);
  ast(prm);
}

void deliver_xon() {
  Ast ast = state.xon_ast;
  state.xon_ast = nullptr;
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
  if (state.xon_ast != nullptr && state.xon_chan == chan) state.xon_status = SS_ABORT;
}

void complete_held_write() {
  Ast ast = state.held_write_ast;
  state.held_write_ast = nullptr;
  if (ast != nullptr) ast(state.held_write_prm);
}

void deliver_xon_on(Channel chan, int room) {
  auto it = state.xons.find(chan);
  if (it == state.xons.end()) return;
  fake::XonRequest request = it->second;
  state.xons.erase(it);
  Status status = SS_NORMAL;
  if (state.xon_ast == request.ast && state.xon_prm == request.prm) {
    state.xon_ast = nullptr;
    status = state.xon_status;
  }
  if (request.iosb != nullptr) *request.iosb = Iosb{static_cast<uint16_t>(status), 0, 0};
  Ast ast = request.ast;
  int prm = request.prm;
  if (state.input_room.count(chan)) state.input_room[chan] += room;
  ast(prm);
}

void fire_timer() {
  Ast ast = state.timer_ast;
  state.timer_ast = nullptr;
  if (ast != nullptr) ast(state.timer_prm);
}

void complete_resumed_write() {
  Ast ast = state.resumed_ast;
  state.resumed_ast = nullptr;
  if (ast != nullptr) ast(state.resumed_prm);
}

void deliver_mailbox(std::string_view message, uint16_t status) {
  PostedRead r = state.mbx_read;
  if (r.ast == nullptr) return;
  state.mbx_read = PostedRead{};
  size_t n = std::min<size_t>(message.size(), static_cast<size_t>(r.length));
  std::memcpy(r.buffer, message.data(), n);
  if (r.iosb != nullptr) {
    r.iosb->status = status;
    r.iosb->count = static_cast<uint16_t>(n);
  }
  r.ast(r.astprm);
}

bool read_posted(Channel chan) { return state.pty_reads.count(chan) != 0; }

}  // namespace fake

using fake::answer;
using fake::table_for;
using fake::state;

Status errno_status(int err) { return 0x00F00002u | (static_cast<uint32_t>(err) << 3); }

void lib_signal(Status status) {
  char line[64];
  std::snprintf(line, sizeof line, "signal %%X%.8X\n", status);
  state.err += line;
  state.calls.push_back(std::string("lib_signal ") + line);
}

Status lib_asn_wth_mbx(const char*, int, int, Channel* chan, Channel* mbx_chan) {
  Status s = answer("lib_asn_wth_mbx");
  *chan = 1;
  *mbx_chan = 2;
  return s;
}

Status sys_qio_readvblk(Channel chan, Iosb* iosb, void* buf, int len, Ast ast, int astprm) {
  Status s = answer("sys_qio_readvblk", std::to_string(chan));
  fake::PostedRead r{ast, astprm, buf, len, iosb};
  if (chan == 2)
    state.mbx_read = r;
  else
    state.tty_read = r;
  return s;
}

Status sys_qiow_readvblk(Channel, Iosb* iosb, char* buf, int len, uint32_t terminators) {
  if (state.before_waited_read) state.before_waited_read();
  Status s = answer("sys_qiow_readvblk");
  int n = 0;
  while (!failed(s) && n < len && !state.lines.empty()) {
    std::string& line = state.lines.front();
    // Each line is typed with its Return behind it.
    unsigned char c = line.empty() ? '\r' : static_cast<unsigned char>(line.front());
    if (line.empty())
      state.lines.erase(state.lines.begin());
    else
      line.erase(line.begin());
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

Status sys_cancel(Channel chan) {
  state.tty_read = fake::PostedRead{};
  return answer("sys_cancel", std::to_string(chan));
}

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
  if (room != state.input_room.end() && !failed(s)) {
    int taken = std::min(room->second, length);
    room->second -= taken;
    state.ptys[chan].input += bytes.substr(0, static_cast<size_t>(taken));
    state.ptys[chan].writes.push_back(bytes.substr(0, static_cast<size_t>(taken)));
    header->status = static_cast<uint16_t>(taken < length ? SS_DATAOVERUN : SS_NORMAL);
    header->count = static_cast<uint16_t>(taken);
    if (ast != nullptr) ast(astprm);
    return ast != nullptr ? SS_NORMAL : header->status;
  }
  if (!failed(s)) {
    state.ptys[chan].input += bytes;
    state.ptys[chan].writes.push_back(bytes);
  }
  header->status = static_cast<uint16_t>(s == 0 ? SS_NORMAL : s);
  header->count = static_cast<uint16_t>(s == SS_DATAOVERUN ? 0 : length);
  if (ast != nullptr && !failed(s) && !state.write_completions.empty()) {
    Status done = state.write_completions.front();
    state.write_completions.erase(state.write_completions.begin());
    header->status = static_cast<uint16_t>(done);
    header->count = static_cast<uint16_t>(done == SS_DATAOVERUN ? 0 : length);
  }
  if (ast != nullptr && !failed(s)) {
    if (state.hold_write_completions) {
      state.held_write_ast = ast;
      state.held_write_prm = astprm;
    } else {
      ast(astprm);
    }
  }
  return s;
}

Status ptd_read_left(Channel chan, void* buffer, int length) {
  Status s = answer("ptd_read_left", std::to_string(chan));
  std::string& left = state.ptys[chan].left;
  size_t n = std::min<size_t>(left.size(), static_cast<size_t>(length - 4));
  std::memcpy(static_cast<char*>(buffer) + 4, left.data(), n);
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
  state.pty_reads.erase(chan);
  fake::abort_xon(chan);
  return answer("ptd_delete", std::to_string(chan));
}

Status sys_getdvi_devnam(Channel chan, char* buf, int buflen) {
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
    state.xon_status = SS_NORMAL;
    state.xons[chan] = fake::XonRequest{ast, astprm, iosb};
  }
  return s;
}

Status sys_qiow_sensemode_typeahead(Channel, int* count) {
  *count = state.typeahead;
  return SS_NORMAL;
}

Status sys_qiow_setmode_hold(Channel chan, int hold) {
  state.typing_held = hold != 0;
  return answer("sys_qiow_setmode_hold", std::to_string(chan) + " " + std::to_string(hold));
}

Status sys_setimr(int64_t milliseconds, Ast ast, int astprm) {
  state.timer_ast = ast;
  state.timer_prm = astprm;
  return answer("sys_setimr", std::to_string(milliseconds));
}

Status sys_cantim() {
  state.timer_ast = nullptr;
  return answer("sys_cantim");
}

Status sys_qio_writevblk(Channel chan, Iosb* iosb, const void* buf, int len, Ast ast,
                         int astprm) {
  std::string bytes(static_cast<const char*>(buf), static_cast<size_t>(len));
  Status s = answer("sys_qio_writevblk", std::to_string(chan) + " " + bytes);
  if (!failed(s)) state.ptys[chan].input += bytes;
  if (iosb != nullptr) {
    iosb->status = static_cast<uint16_t>(s);
    iosb->count = static_cast<uint16_t>(len);
  }
  if (!failed(s)) {
    state.resumed_ast = ast;
    state.resumed_prm = astprm;
  }
  return s;
}

Status lib_get_vm_page(int count, void** base) {
  Status s = answer("lib_get_vm_page");
  *base = failed(s) ? nullptr : new unsigned char[static_cast<size_t>(count) * kPageBytes]();
  return s;
}

Status lib_free_vm_page(int, void* base) {
  delete[] static_cast<unsigned char*>(base);
  return answer("lib_free_vm_page");
}

Status lib_spawn(const char* input, const char*, uint32_t, const char* process_name,
                 uint32_t* pid, Ast completion, int astprm, const char* prompt) {
  Status s = answer("lib_spawn", std::string(input) + " " + process_name + " " + prompt);
  if (failed(s)) return s;
  *pid = state.next_pid++;
  state.spawn_asts[*pid] = completion;
  state.spawn_prms[*pid] = astprm;
  return s;
}

Status sys_delprc(const uint32_t* pid) {
  Status s = answer("sys_delprc", std::to_string(*pid));
  if (!failed(s)) state.killed.push_back(*pid);
  return s;
}

Status lib_getjpi(int item, const uint32_t* pid, char* buf, int buflen, uint16_t* retlen) {
  Status s = answer("lib_getjpi", std::to_string(item));
  std::string text = item == JPI_IMAGNAME ? state.images[*pid] : std::string("sh");
  size_t n = std::min<size_t>(text.size(), static_cast<size_t>(buflen));
  std::memcpy(buf, text.data(), n);
  if (retlen != nullptr) *retlen = static_cast<uint16_t>(n);
  return s;
}

Status lib_getjpi_privs(int item, uint64_t* mask) {
  *mask = item == JPI_PROCPRIV ? state.procpriv : state.imagpriv;
  return answer("lib_getjpi_privs", std::to_string(item));
}

Status sys_setprv(int enable, const uint64_t* mask, int) {
  char args[48];
  std::snprintf(args, sizeof args, "%d %llx", enable, static_cast<unsigned long long>(*mask));
  return answer("sys_setprv", args);
}

Status sys_brkthru(const void* text, int length, const char* device, int device_length,
                   int target_type, int carriage_control, int request_class) {
  std::string name(device, strnlen(device, static_cast<size_t>(device_length)));
  char args[64];
  std::snprintf(args, sizeof args, " %d %d %d", target_type, carriage_control, request_class);
  Status s = answer("sys_brkthru", name + args);
  state.broadcasts.emplace_back(static_cast<const char*>(text), static_cast<size_t>(length));
  return s;
}

Status sys_trnlnm(uint32_t, const char* table, const char* name, int, const ItemList* items) {
  Status s = answer("sys_trnlnm", std::string(table) + " " + name);
  if (failed(s)) return s;
  std::map<std::string, std::string>* t = &table_for(table);
  auto it = t->find(name);
  if (std::strcmp(table, "LNM$FILE_DEV") == 0 && it == t->end()) {
    t = &state.job_names;
    it = t->find(name);
  }
  if (it == t->end()) return SS_NOLOGNAM;
  size_t n = std::min<size_t>(it->second.size(), items->buffer_length);
  std::memcpy(items->buffer, it->second.data(), n);
  *items->return_length = static_cast<uint16_t>(n);
  return s;
}

Status lib_set_logical(const char* name, const char* value, const char* table) {
  Status s = answer("lib_set_logical", std::string(name) + " " + value);
  if (!failed(s)) table_for(table)[name] = value;
  return s;
}

Status lib_delete_logical(const char* name, const char* table) {
  Status s = answer("lib_delete_logical", name);
  if (!failed(s)) {
    if (table_for(table).erase(name) == 0) return SS_NOLOGNAM;
  }
  return s;
}

Status sys_hiber() {
  ++state.hiber_count;
  bool during_sleep = false;
  if (state.on_hiber) {
    std::function<void()> during = std::move(state.on_hiber);
    state.on_hiber = nullptr;
    during();
    during_sleep = true;
  }
  Status s = answer("sys_hiber");
  if (state.wake_pending) {
    state.wake_pending = false;
  } else if (state.wake_at >= 0) {
    state.clock = std::max(state.clock, state.wake_at);
    state.wake_at = -1;
  } else if (state.sleeps_need_a_wake && !during_sleep) {
    throw fake::SleptForGood{};
  }
  return s;
}

Status sys_wake() {
  ++state.wake_count;
  state.wake_pending = true;
  return answer("sys_wake");
}

Status sys_schdwk(int64_t milliseconds) {
  state.wake_at = state.clock + (milliseconds < 0 ? 0 : milliseconds);
  return answer("sys_schdwk", std::to_string(milliseconds));
}
Status sys_canwak() {
  state.wake_at = -1;
  return answer("sys_canwak");
}
int64_t clock_milliseconds() { return state.clock; }

Status sys_dclexh(ExitHandlerBlock* block) {
  state.exit_block = block;
  return answer("sys_dclexh");
}

void rtl_start(int, char**) { state.calls.push_back("rtl_start"); }

Status lib_get_foreign(int* argc, const char* const** argv) {
  *argc = static_cast<int>(state.argv.size());
  *argv = state.argv.data();
  return answer("lib_get_foreign");
}

void rtl_exit(Status status) {
  state.calls.push_back("rtl_exit " + std::to_string(status));
  ExitHandlerBlock* block = state.exit_block;
  state.exit_block = nullptr;
  if (block != nullptr && block->handler != nullptr) block->handler();
  throw fake::Exited{status};
}

// The formatted text, added to what the program printed on `stream`.
static void append_formatted(std::string& stream, const char* format, va_list ap)
    __attribute__((format(printf, 2, 0)));
void append_formatted(std::string& stream, const char* format, va_list ap) {
  char text[4096];
  std::vsnprintf(text, sizeof text, format, ap);
  stream += text;
}

void rtl_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  append_formatted(state.out, format, ap);
  va_end(ap);
}

void rtl_eprintf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  append_formatted(state.err, format, ap);
  va_end(ap);
}

void rtl_perror(const char* name) { state.err += std::string(name) + ": failed\n"; }

int rtl_creat(const char* name) {
  Status s = answer("rtl_creat", name);
  if (failed(s)) return -1;
  int fd = state.next_fd++;
  state.files[fd];
  state.file_names[fd] = name;
  return fd;
}

int rtl_open(const char* name) {
  Status s = answer("rtl_open", name);
  if (failed(s)) return -1;
  int fd = state.next_fd++;
  auto it = state.readable.find(name);
  if (it != state.readable.end()) state.reading[fd] = it->second;
  return fd;
}

// Status only, not a recorded call: reads and writes are many. A failing
// status makes the call return -1.
bool refused(const std::string& call) {
  auto it = state.statuses.find(call);
  if (it == state.statuses.end() || it->second.empty()) return false;
  Status s = it->second.front();
  it->second.erase(it->second.begin());
  return failed(s);
}

int rtl_read(int fd, void* buf, int len) {
  if (refused("rtl_read")) return -1;
  std::string& left = state.reading[fd];
  size_t n = std::min(left.size(), static_cast<size_t>(len));
  auto size = state.read_sizes.find(fd);
  if (size != state.read_sizes.end()) n = std::min(n, static_cast<size_t>(size->second));
  std::memcpy(buf, left.data(), n);
  left.erase(0, n);
  return static_cast<int>(n);
}

int rtl_write(int fd, const void* buf, int len) {
  if (refused("rtl_write")) return -1;
  for (int full : state.full_files)
    if (full == fd) return -1;
  state.files[fd].append(static_cast<const char*>(buf), static_cast<size_t>(len));
  return len;
}

int rtl_close(int fd) {
  state.calls.push_back("rtl_close " + std::to_string(fd));
  return 0;
}

const char* rtl_error_text() { return state.error_text.c_str(); }

const char* rtl_getenv(const char* name) {
  auto it = state.env.find(name);
  if (it != state.env.end()) return it->second.c_str();
  if (std::strcmp(name, "TT") == 0) return "pts/7";
  return nullptr;
}

}  // namespace vorn

namespace vorn {

// Sessions: the calls are recorded; a test plays the attach command's part
// through session_waiting.
bool session_name_valid(const char* name) { return name != nullptr && name[0] != 0 && name[0] != '.'; }

Status session_default_name(char* out, int size) {
  std::snprintf(out, static_cast<size_t>(size), "pts-7");
  return SS_NORMAL;
}

Status session_create(const char* name, const SessionRoutines* routines) {
  state.session_routines = *routines;
  return answer("session_create", name);
}

Status session_detach(const char* why) {
  state.session_detached_with = why != nullptr ? why : "";
  return answer("session_detach");
}

bool session_terminal_waiting() { return state.session_waiting; }

Status session_take() {
  if (!state.session_waiting) return SS_IVCHAN;
  state.session_waiting = false;
  return answer("session_take");
}

int session_attach_command(const char*) { return 1; }
int session_list_command() { return 0; }

}  // namespace vorn
