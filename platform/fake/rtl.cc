// The recorded run-time library: start-up, the exit handler and exit,
// printing, files a test fills or reads back, and the environment.
#include "platform/fake/fake_platform.h"
#include "platform/fake/recording.h"
#include "platform/rtl.h"
#include "platform/timers.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace vorn {

using fake::answer;
using fake::state;

// Stands in for the run-time library on top of the shared state: printed text gathers in strings,
// and files are maps keyed by descriptor. Opening or creating a file takes the next descriptor,
// from which later reads and writes find their bytes. Reads and writes take chosen statuses
// through refused, which leaves them out of the call list. rtl_exit runs the declared exit handler
// and then throws, so control goes back to the test.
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
  // Cleared first, so an rtl_exit made from inside the handler does not start the same handler
  // again.
  state.exit_block = nullptr;
  if (block != nullptr && block->handler != nullptr) block->handler();
  throw fake::Exited{status};
}

// The formatted text, added to what the program printed on `stream`.
static void append_formatted(std::string& stream, const char* format, va_list ap)
    __attribute__((format(printf, 2, 0)));
void append_formatted(std::string& stream, const char* format, va_list ap) {
  char text[4096];
  // At most 4095 characters of one call are kept; vsnprintf cuts the rest and still ends the text
  // with a null.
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

Status rtl_output_status() { return state.output_status; }

void rtl_perror(const char* name) { state.err += std::string(name) + ": failed\n"; }

int rtl_creat(const char* name) {
  Status s = answer("rtl_creat", name);
  if (failed(s)) return -1;
  int fd = state.next_fd++;
  // The lookup alone creates an empty entry, so a file that is created but not written to still
  // shows up.
  state.files[fd];
  state.file_names[fd] = name;
  return fd;
}

int rtl_open(const char* name) {
  Status s = answer("rtl_open", name);
  if (failed(s)) return -1;
  int fd = state.next_fd++;
  auto it = state.readable.find(name);
  // A name without prepared bytes still opens, and its first read gives 0, as at the end of a
  // file.
  if (it != state.readable.end()) state.reading[fd] = it->second;
  return fd;
}

// Status only, not a recorded call: reads and writes are many. A failing
// status makes the call return -1.
bool refused(const std::string& call) {
  auto it = state.statuses.find(call);
  if (it == state.statuses.end() || it->second.empty()) return false;
  // One status is used up per call, even a successive success: queuing SS_NORMAL and then a
  // failure lets the first call through and refuses the second.
  Status s = it->second.front();
  it->second.erase(it->second.begin());
  return failed(s);
}

int rtl_read(int fd, void* buf, int len) {
  if (refused("rtl_read")) return -1;
  std::string& left = state.reading[fd];
  size_t n = std::min(left.size(), static_cast<size_t>(len));
  auto size = state.read_sizes.find(fd);
  // With 7 bytes left, a buffer of 5 and a read size of 3, the reads give 3, 3, 1 and then 0.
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

bool rtl_not_found() {
  // The decision rests on the text alone, so error_text must match the C library's wording
  // exactly; the default text gives false.
  return state.error_text == std::strerror(ENOENT) || state.error_text == std::strerror(ENOTDIR);
}

const char* rtl_getenv(const char* name) {
  auto it = state.env.find(name);
  if (it != state.env.end()) return it->second.c_str();
  if (std::strcmp(name, "TT") == 0) return "pts/7";
  return nullptr;
}

}  // namespace vorn
