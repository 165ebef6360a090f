// The run's settings at their values at load; the command line sets them.
#include "settings/settings.h"

#include <cstring>

#include "platform/logical_names.h"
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

}  // namespace vorn
