// The run's settings at their values at load; the command line sets them.
#include "settings/settings.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/logical_names.h"
#include "platform/program_state.h"
#include "platform/session.h"

namespace vorn {

uint8_t uw = 0;
int32_t NPROC = 8;
char first_name = 'A';
char last_name = 'Z';
int32_t CTLCHAR = 28;
char ctlchar_str[4] = "C-\\";
char prompt_begin[30] = "";
char prompt_end[30] = "";
char defmode = 'b';
char defproc = 2;
uint8_t switch_create = 0;
uint8_t flow_control = 0;
uint8_t delete_char = 127;
char def_stuff_buf[256] = "";
int32_t DEF_STUFF_LEN = 0;
int32_t RECORDING = 0;
char record_file[256] = "VORN.RECORD";
int32_t PLAYBACK = 0;
char playback_file[256] = "VORN.RECORD";
float GEAR = 1.0f;
int32_t KEYBOARD_LOCKED = 0;
int32_t AUTO_LOG = 0;
char log_file_prefix[80] = "VORN";
int32_t LOG_FILE_PREFIX_LEN = 4;
int32_t SYNCHR_QUIT = 0;
int32_t SESSION = 0;
char session_name[kSessionNameMax + 1] = "";
uint64_t HISTORY_SIZE = kDefaultHistorySize;
int32_t RUN_ON = 0;
int32_t SCREENS = 0;
const char* clr = "\x1b[r\x1b[4l\x1b[H\x1b[J";
// Resetting the scrolling region also moves the cursor, so positioning comes after it; on a
// shorter screen row 99 becomes the last row, where the newline scrolls up a fresh line.
const char* bos = "\x1b[r\x1b[4l\x1b[99;1H\n";
const char* ceol = "\x1b[K";
const char* ceoln = "\x1b[K\r\n";
char trnlnm_string[4247] = "";
uint16_t trnlnm_string_len = 0;
ItemList TRNLNM_ITEM = {80, LNM_STRING, trnlnm_string, &trnlnm_string_len};

void reset_settings() {
  uw = 0;
  NPROC = 8;
  first_name = 'A';
  last_name = 'Z';
  CTLCHAR = 28;
  std::strcpy(ctlchar_str, "C-\\");
  prompt_begin[0] = prompt_end[0] = 0;
  defmode = 'b';
  defproc = 2;
  switch_create = flow_control = 0;
  delete_char = 127;
  def_stuff_buf[0] = 0;
  DEF_STUFF_LEN = 0;
  RECORDING = PLAYBACK = KEYBOARD_LOCKED = AUTO_LOG = SYNCHR_QUIT = 0;
  SESSION = 0;
  session_name[0] = 0;
  HISTORY_SIZE = kDefaultHistorySize;
  RUN_ON = 0;
  SCREENS = 0;
  std::strcpy(record_file, "VORN.RECORD");
  std::strcpy(playback_file, "VORN.RECORD");
  GEAR = 1.0f;
  std::strcpy(log_file_prefix, "VORN");
  LOG_FILE_PREFIX_LEN = 4;
  clr = "\x1b[r\x1b[4l\x1b[H\x1b[J";
  bos = "\x1b[r\x1b[4l\x1b[99;1H\n";
  ceol = "\x1b[K";
  ceoln = "\x1b[K\r\n";
  trnlnm_string[0] = 0;
  trnlnm_string_len = 0;
}

namespace {

const StateField kStateFields[] = {
    {"uw", &uw, sizeof uw},
    {"NPROC", &NPROC, sizeof NPROC},
    {"first_name", &first_name, sizeof first_name},
    {"last_name", &last_name, sizeof last_name},
    {"CTLCHAR", &CTLCHAR, sizeof CTLCHAR},
    {"ctlchar_str", &ctlchar_str, sizeof ctlchar_str},
    {"prompt_begin", &prompt_begin, sizeof prompt_begin},
    {"prompt_end", &prompt_end, sizeof prompt_end},
    {"defmode", &defmode, sizeof defmode},
    {"defproc", &defproc, sizeof defproc},
    {"switch_create", &switch_create, sizeof switch_create},
    {"flow_control", &flow_control, sizeof flow_control},
    {"delete_char", &delete_char, sizeof delete_char},
    {"def_stuff_buf", &def_stuff_buf, sizeof def_stuff_buf},
    {"DEF_STUFF_LEN", &DEF_STUFF_LEN, sizeof DEF_STUFF_LEN},
    {"RECORDING", &RECORDING, sizeof RECORDING},
    {"record_file", &record_file, sizeof record_file},
    {"PLAYBACK", &PLAYBACK, sizeof PLAYBACK},
    {"playback_file", &playback_file, sizeof playback_file},
    {"GEAR", &GEAR, sizeof GEAR},
    {"KEYBOARD_LOCKED", &KEYBOARD_LOCKED, sizeof KEYBOARD_LOCKED},
    {"AUTO_LOG", &AUTO_LOG, sizeof AUTO_LOG},
    {"log_file_prefix", &log_file_prefix, sizeof log_file_prefix},
    {"LOG_FILE_PREFIX_LEN", &LOG_FILE_PREFIX_LEN, sizeof LOG_FILE_PREFIX_LEN},
    {"SYNCHR_QUIT", &SYNCHR_QUIT, sizeof SYNCHR_QUIT},
    {"SESSION", &SESSION, sizeof SESSION},
    {"session_name", &session_name, sizeof session_name},
    {"HISTORY_SIZE", &HISTORY_SIZE, sizeof HISTORY_SIZE},
    {"RUN_ON", &RUN_ON, sizeof RUN_ON},
    {"trnlnm_string", &trnlnm_string, sizeof trnlnm_string},
    {"trnlnm_string_len", &trnlnm_string_len, sizeof trnlnm_string_len},
};

}  // namespace

const StateSection settings_state = {.name = "settings",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

// The control strings travel as their text: what they point to is this
// program's own.
namespace {

constexpr int kControlStringBytes = 64;
char control_strings[4][kControlStringBytes];
const char** const kControlStrings[] = {&clr, &bos, &ceol, &ceoln};

void write_control_strings(StateWriter& w) {
  for (const char** s : kControlStrings) {
    char text[kControlStringBytes] = {};
    std::snprintf(text, sizeof text, "%s", *s);
    w.bytes(text, sizeof text);
  }
}

bool read_control_strings(StateReader& r) {
  for (auto& text : control_strings)
    if (!r.bytes(text, sizeof text) || text[kControlStringBytes - 1] != 0)
      return r.refuse("a control string without its end");
  return true;
}

void apply_control_strings() {
  for (int i = 0; i < 4; ++i) *kControlStrings[i] = control_strings[i];
}

}  // namespace

const StateSection control_strings_state = {.name = "control strings",
                                            .write = write_control_strings,
                                            .read = read_control_strings,
                                            .apply = apply_control_strings};

}  // namespace vorn
