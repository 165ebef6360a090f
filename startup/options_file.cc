// The options file: found from VORN_OPTIONS_FILE, XDG_CONFIG_HOME or the home
// directory, read whole, and cut into option lines with blank lines and
// comment lines left out.
#include "startup/options_file.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/rtl.h"
#include "platform/status.h"

namespace vorn {
namespace {

constexpr int kMaxFileBytes = 16384;
constexpr int kMaxLines = 256;

char contents[kMaxFileBytes + 1];
const char* lines[kMaxLines + 1];
int line_numbers[kMaxLines];
char path[1024];
char shown[1024];

// The file to read into `path`; false when none is to be read. `*named` when
// the user named it, so that its absence is an error.
bool find_file(bool* named) {
  const char* given = rtl_getenv("VORN_OPTIONS_FILE");
  *named = given != nullptr;
  if (given != nullptr) {
    std::snprintf(path, sizeof path, "%s", given);
    return given[0] != 0;
  }
  const char* config = rtl_getenv("XDG_CONFIG_HOME");
  const char* home = rtl_getenv("HOME");
  if (config != nullptr && config[0] != 0)
    std::snprintf(path, sizeof path, "%s/vorn/options", config);
  else if (home != nullptr && home[0] != 0)
    std::snprintf(path, sizeof path, "%s/.config/vorn/options", home);
  else
    return false;
  return true;
}

void set_shown_name() {
  const char* home = rtl_getenv("HOME");
  size_t n = home != nullptr ? std::strlen(home) : 0;
  if (n > 1 && std::strncmp(path, home, n) == 0 && path[n] == '/')
    std::snprintf(shown, sizeof shown, "~%s", path + n);
  else
    std::snprintf(shown, sizeof shown, "%s", path);
}

[[noreturn]] void refuse(const char* why) {
  rtl_eprintf("vorn: %s: %s\n", shown, why);
  rtl_exit(CLI_REJECTED);
}

// The whole file into `contents`; false when it could not be opened.
bool read_whole() {
  int fd = rtl_open(path);
  if (fd < 0) return false;
  int used = 0;
  for (;;) {
    int n = rtl_read(fd, contents + used, kMaxFileBytes + 1 - used);
    if (n < 0) refuse(rtl_error_text());
    if (n == 0) break;
    used += n;
    if (used > kMaxFileBytes) refuse("too long (at most 16384 bytes)");
  }
  rtl_close(fd);
  contents[used] = 0;
  if (std::strlen(contents) != static_cast<size_t>(used)) refuse("not a text file");
  return true;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Cuts `contents` into lines, each without the blanks around it, keeping
// those that are neither empty nor a comment.
void cut_lines() {
  int count = 0;
  char* line = contents;
  for (int number = 1; *line != 0; ++number) {
    char* end = std::strchr(line, '\n');
    char* next = end != nullptr ? end + 1 : line + std::strlen(line);
    if (end == nullptr) end = next;
    while (end > line && blank(end[-1])) --end;
    *end = 0;
    while (blank(*line)) ++line;
    if (*line != 0 && *line != '#') {
      if (count == kMaxLines) refuse("too many lines (at most 256 options)");
      line_numbers[count] = number;
      lines[count++] = line;
    }
    line = next;
  }
  lines[count] = nullptr;
}

}  // namespace

const char* const* read_options_file() {
  lines[0] = nullptr;
  bool named = false;
  if (!find_file(&named)) return lines;
  set_shown_name();
  if (!read_whole()) {
    // The usual file need not exist; one that is there must be read.
    if (!named && rtl_not_found()) return lines;
    refuse(rtl_error_text());
  }
  cut_lines();
  return lines;
}

int options_file_line(int index) { return line_numbers[index]; }

const char* options_file_name() { return shown; }

}  // namespace vorn
