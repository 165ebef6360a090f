// The command line turned into settings: each entity with its default, its
// check and its message, then the terminal type and its control strings.
#include "startup/command_line.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/logical_names.h"
#include "platform/rtl.h"
#include "platform/session.h"
#include "platform/status.h"
#include "settings/settings.h"
#include "startup/command_table.h"
#include "startup/options_file.h"

namespace vorn {

const char* retval = nullptr;

namespace {

// The control strings of one terminal type.
struct TerminalRow {
  const char* type;  // the VORN$TERM value that selects it; null: any other
  const char* clr;
  const char* bos;
  const char* ceol;
  const char* ceoln;
};

constexpr TerminalRow kTerminals[] = {
    {"VT100", "\x1b[r\x1b[4l\x1b[H\x1b[J", "\x1b[r\x1b[4l\x1b[99;1H\n", "\x1b[K", "\x1b[K\r\n"},
    {"VT52", "\x1bH\x1bJ", "\x1bY7 \n", "\x1bK", "\x1bK\r\n"},
    {"ADM3A", "\x1a", "\x1b=7 \n", "   \x08\x08\x08", "   \r\n"},
    {nullptr, "\r\n", "\r\n", "", "\r\n"},
};

// Where cli_get_value puts each value; valid until its next call.
char value_text[256];

// The decimal number at the start of `text`, as a C library would read it;
// 0 when there is none.
int32_t leading_int(const char* text) {
  long n = std::strtol(text, nullptr, 10);
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int32_t>(n);
}

// Copies `text` into a fixed buffer, cut to fit.
void copy_text(char* to, size_t size, const char* text) {
  size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(to, text, n);
  to[n] = 0;
}

bool given(const char* entity) { return (cli_present(entity) & 1) != 0; }
bool has_value(const char* entity) { return (cli_get_value(entity, &retval) & 1) != 0; }

void set_command_character() {
  if (has_value("COMMAND_CHARACTER"))
    CTLCHAR = leading_int(retval);
  else
    CTLCHAR = uw ? -1 : 28;
  int32_t lowest = uw ? -1 : 0;
  if (CTLCHAR < lowest || CTLCHAR > 127 || CTLCHAR == 26) {
    rtl_printf("[Illegal command character (%d); using C-\\ instead]\n", CTLCHAR);
    CTLCHAR = 28;
  }
  if (CTLCHAR >= 0 && CTLCHAR <= 31) {
    ctlchar_str[0] = 'C';
    ctlchar_str[1] = '-';
    ctlchar_str[2] = static_cast<char>(std::tolower(CTLCHAR + 64));
    ctlchar_str[3] = 0;
  } else if (CTLCHAR == -1) {
    std::strcpy(ctlchar_str, "---");
  } else if (CTLCHAR == 32) {
    std::strcpy(ctlchar_str, "SPC");
  } else if (CTLCHAR == 127) {
    std::strcpy(ctlchar_str, "DEL");
  } else {
    ctlchar_str[0] = static_cast<char>(CTLCHAR);
    ctlchar_str[1] = 0;
  }
}

void set_delete_character() {
  delete_char = 127;
  if (!has_value("DELETE_CHARACTER")) return;
  uint8_t low = static_cast<uint8_t>(leading_int(retval) & 0xFF);
  if (static_cast<int8_t>(low) < 0) {
    rtl_printf("[Illegal delete character (%d); using DEL instead]\n", static_cast<int8_t>(low));
    return;
  }
  delete_char = low;
}

void set_auto_stuff_string() {
  def_stuff_buf[0] = 0;
  DEF_STUFF_LEN = 0;
  if (!has_value("AUTO_STUFF_STRING")) return;
  copy_text(def_stuff_buf, sizeof def_stuff_buf - 1, retval);  // room for the CR
  if (def_stuff_buf[0] != 0) std::strcat(def_stuff_buf, "\r");
  DEF_STUFF_LEN = static_cast<int32_t>(std::strlen(def_stuff_buf));
}

// RECORD and PLAYBACK: the flag, and the file named or the default file.
void set_file(const char* entity, int32_t* flag, char* file, size_t size) {
  *flag = given(entity) ? 1 : 0;
  copy_text(file, size, has_value(entity) ? retval : "VORN.RECORD");
}

// Whether `text` is, whole, a decimal number: an optional sign, digits with
// at most one point among them, and an optional exponent.
bool decimal_number(const char* text) {
  const char* c = text;
  if (*c == '+' || *c == '-') ++c;
  int digits = 0;
  for (; std::isdigit(static_cast<unsigned char>(*c)); ++c) ++digits;
  if (*c == '.')
    for (++c; std::isdigit(static_cast<unsigned char>(*c)); ++c) ++digits;
  if (digits == 0) return false;
  if (*c == 'e') {
    ++c;
    if (*c == '+' || *c == '-') ++c;
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    while (std::isdigit(static_cast<unsigned char>(*c))) ++c;
  }
  return *c == 0;
}

void set_gear() {
  if (!given("GEAR") || !has_value("GEAR")) return;
  char word[256];
  copy_text(word, sizeof word, retval);
  for (char* c = word; *c != 0; ++c) *c = static_cast<char>(std::tolower(*c));
  size_t n = std::strlen(word);
  if (n >= 1 && n <= 8 && std::strncmp(word, "infinite", n) == 0) {
    rtl_printf("[Vorn: no delays in playback]\n");
    GEAR = -1.0f;
    return;
  }
  // Only a number counts, and all of the value: "2x", " 2", "0x10", "inf",
  // "nan" and overflows are as bad as "fast".
  GEAR = decimal_number(word) ? static_cast<float>(std::strtod(word, nullptr)) : 0.0f;
  if (!(GEAR > 0) || !std::isfinite(GEAR)) {
    rtl_printf("[Vorn: bad /GEAR value, assuming 1.0]\n");
    GEAR = 1.0f;
  }
}

void set_log() {
  AUTO_LOG = given("LOG") ? 1 : 0;
  std::strcpy(log_file_prefix, "VORN");
  LOG_FILE_PREFIX_LEN = 4;
  if (!AUTO_LOG || !has_value("LOG")) return;
  size_t n = std::strlen(retval);
  if (n > 74) {
    rtl_printf("[Vorn: log file prefix too long, ignored]\n");
    return;
  }
  std::strcpy(log_file_prefix, retval);
  LOG_FILE_PREFIX_LEN = static_cast<int32_t>(n);
}

// A name that could not name a session's socket is a rejected command line.
void set_session() {
  SESSION = given("SESSION") ? 1 : 0;
  session_name[0] = 0;
  if (!SESSION || !has_value("SESSION")) return;
  if (!session_name_valid(retval)) {
    cli::print_refusal_start();
    rtl_eprintf("invalid session name '%s' (letters, digits, '.', '-' and '_',"
                " at most %d, not starting with '.')\n", retval, kSessionNameMax);
    rtl_exit(CLI_REJECTED);
  }
  copy_text(session_name, sizeof session_name, retval);
}

// HISTORY: bytes, or kilobytes or megabytes with K or M; --no-history keeps
// none. Anything else is a rejected command line.
void set_history() {
  HISTORY_SIZE = cli::present("HISTORY") == cli::CLI_NEGATED ? 0 : kDefaultHistorySize;
  if (!has_value("HISTORY")) return;
  char* end = nullptr;
  errno = 0;
  unsigned long long n = std::isdigit(static_cast<unsigned char>(retval[0]))
                             ? std::strtoull(retval, &end, 10)
                             : kMaxHistorySize + 1;
  unsigned long long unit = 1;
  if (end != nullptr && (*end == 'K' || *end == 'k')) unit = 1024, ++end;
  else if (end != nullptr && (*end == 'M' || *end == 'm')) unit = 1024 * 1024, ++end;
  if (errno != 0 || end == nullptr || *end != 0 || n > kMaxHistorySize / unit) {
    cli::print_refusal_start();
    rtl_eprintf("invalid history size '%s' (bytes, or K or M after the number:"
                " 512K, 2M; at most 1024M)\n", retval);
    rtl_exit(CLI_REJECTED);
  }
  HISTORY_SIZE = n * unit;
}

void set_terminal_strings() {
  ST = sys_trnlnm(0, "LNM$FILE_DEV", "VORN$TERM", 0, &TRNLNM_ITEM);
  if (ST & 1)
    trnlnm_string[trnlnm_string_len] = 0;
  else
    std::strcpy(trnlnm_string, "VT100");
  const TerminalRow* row = kTerminals;
  while (row->type != nullptr && std::strcmp(row->type, trnlnm_string) != 0) ++row;
  clr = row->clr;
  bos = row->bos;
  ceol = row->ceol;
  ceoln = row->ceoln;
}

// Each line of the options file judged alone, as the command line would be,
// so that a refusal names its line; --help and --version are no defaults.
void check_options_file(const char* const* lines) {
  char where[1100];
  for (int i = 0; lines[i] != nullptr; ++i) {
    std::snprintf(where, sizeof where, "%s:%d", options_file_name(), options_file_line(i));
    cli::set_origin(where);
    ST = cli::dcl_parse(1, &lines[i]);
    if ((ST & 1) == 0) rtl_exit(CLI_REJECTED);
    if (cli::information_request() != nullptr) {
      rtl_eprintf("vorn: %s: %s is not an option for the options file\n", where, lines[i]);
      rtl_exit(CLI_REJECTED);
    }
    set_session();
    set_history();
  }
  cli::set_origin(nullptr);
}

}  // namespace

void process_command_line() {
  int argc = 0;
  const char* const* argv = nullptr;
  ST = lib_get_foreign(&argc, &argv);
  signal_if_failed(ST);
  const char* const* defaults = read_options_file();
  check_options_file(defaults);
  // The options file's lines, then the command line's arguments.
  std::vector<const char*> all;
  for (int i = 0; defaults[i] != nullptr; ++i) all.push_back(defaults[i]);
  int typed = static_cast<int>(all.size());
  all.insert(all.end(), argv, argv + argc);
  ST = cli::dcl_parse(static_cast<int>(all.size()), all.data(), typed);
  if ((ST & 1) == 0) rtl_exit(CLI_REJECTED);
  // Values the parser cannot judge are judged first: --help and --version
  // answer only a good line, and end it there.
  set_session();
  set_history();
  if (const char* asked = cli::information_request()) {
    cli::help_or_version(asked);
    rtl_exit(SS_NORMAL);
  }

  uw = given("UW") ? 1 : 0;
  NPROC = uw ? 7 : 8;
  defmode = uw ? 'p' : 'b';
  first_name = uw ? '1' : 'A';
  last_name = uw ? '7' : 'Z';

  set_command_character();

  // The prompts' buffers hold 29 characters; a longer text is cut there.
  copy_text(prompt_begin, sizeof prompt_begin, has_value("BEGIN_PROMPT") ? retval : "");
  copy_text(prompt_end, sizeof prompt_end, has_value("END_PROMPT") ? retval : "");

  // Keywords are read without regard to case; an empty one is no value.
  if (has_value("DEFAULT_OUTPUT_FLAG") && retval[0] != 0)
    defmode = static_cast<char>(std::tolower(static_cast<unsigned char>(retval[0])));
  bool top = has_value("PROCESS_DEFAULT") && std::toupper(static_cast<unsigned char>(retval[0])) == 'T';
  defproc = top ? 3 : 2;
  switch_create = given("SWITCH_CREATE") ? 1 : 0;
  flow_control = given("FLOW_CONTROL") || uw ? 1 : 0;

  set_delete_character();
  set_auto_stuff_string();
  set_file("RECORD", &RECORDING, record_file, sizeof record_file);
  set_file("PLAYBACK", &PLAYBACK, playback_file, sizeof playback_file);
  set_gear();
  KEYBOARD_LOCKED = given("LOCK") ? 1 : 0;
  set_log();
  SYNCHR_QUIT = given("QUIT_ON_IDLE") ? 1 : 0;
  // A session runs on by default, attached or not, for its history keeps
  // what the save area drops; without a history it holds as a plain run does.
  Status run_on = cli::present("RUN_ON");
  RUN_ON = (run_on & 1) != 0 || (run_on == cli::CLI_ABSENT && SESSION && HISTORY_SIZE > 0) ? 1 : 0;
  Status screens = cli::present("SCREENS");
  SCREENS = (screens & 1) != 0 || (screens == cli::CLI_ABSENT && SESSION) ? 1 : 0;
  set_terminal_strings();
}

Status cli_present(const char* entity) { return cli::present(entity); }

Status cli_get_value(const char* entity, const char** value) {
  const char* text = nullptr;
  Status s = cli::get_value(entity, &text);
  if ((s & 1) == 0 || text == nullptr) {
    *value = nullptr;
    return s;
  }
  copy_text(value_text, sizeof value_text, text);
  *value = value_text;
  return s;
}

void reset_command_line() {
  retval = nullptr;
  value_text[0] = 0;
}

}  // namespace vorn
