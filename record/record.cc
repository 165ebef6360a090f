// Keystroke recording and playback. Recording runs inside tt_srv for every
// keystroke that is not discarded; playback runs on the main line after
// start-up and feeds the file's keystrokes to tt_srv, waiting out the pauses
// scaled by the gear.
#include "record/record.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "io/terminal_writer.h"
#include "platform/platform.h"
#include "platform/program_state.h"
#include "platform/rtl.h"
#include "platform/status.h"
#include "platform/timers.h"
#include "settings/settings.h"

namespace vorn {

int32_t RECORD_FD = 0;
int32_t PLAYBACK_FD = 0;
double last_timestamp = 0;

namespace {

constexpr int64_t kPauseThresholdMs = 300;  // longer gaps than this are written as pauses
constexpr int kMarkBytes = 80;              // a pause mark's text and its terminator
constexpr unsigned char kBackslash = '\\';

// Recording has stopped after a failing write; the user has been told.
bool record_stopped = false;

// The playback file, read ahead in blocks.
unsigned char read_ahead[4096];
int read_pos = 0;
int read_end = 0;
// Nothing more is read: the file's end, a failing read or a broken item.
bool reading_over = false;

// Writes one piece of the record at once. A failing write (a full disk)
// stops recording, and the screen says so once.
void put(const void* bytes, int len) {
  if (record_stopped) return;
  if (rtl_write(RECORD_FD, bytes, len) == len) return;
  record_stopped = true;
  say("%s[Vorn: recording stopped: %.180s cannot be written]%s", bos, record_file, ceoln);
}

// The next byte of the playback file; false at its end, on a failing read
// (never the previous byte again) and after either.
bool next_byte(unsigned char* byte) {
  if (reading_over) return false;
  if (read_pos == read_end) {
    int n = rtl_read(PLAYBACK_FD, read_ahead, static_cast<int>(sizeof read_ahead));
    if (n <= 0) {
      reading_over = true;
      return false;
    }
    read_pos = 0;
    read_end = n;
  }
  *byte = read_ahead[read_pos++];
  return true;
}

// The rest of a pause mark that began with `first`, waited out; false when
// the mark is broken (too long, or cut off by the file's end).
bool pause_mark(unsigned char first) {
  char text[kMarkBytes];
  int n = 0;
  text[n++] = static_cast<char>(first);
  for (;;) {
    unsigned char c;
    if (!next_byte(&c)) return false;
    if (c == '\n') break;
    if (n == kMarkBytes - 1) {
      reading_over = true;
      return false;
    }
    text[n++] = static_cast<char>(c);
  }
  text[n] = 0;
  msleep(pause_milliseconds(text, GEAR));
  return true;
}

// Lets every completion that is ready run, without waiting: a playback with
// no pauses still gives output, keys and signals their turn between items.
void let_ready_run() {
  ST = sys_schdwk(0);
  signal_if_failed(ST);
  ST = sys_hiber();
  signal_if_failed(ST);
  ST = sys_canwak();
  signal_if_failed(ST);
}

void end_playback() {
  rtl_close(PLAYBACK_FD);
  PLAYBACK = 0;
  say("%s[Vorn: playback ended]%s", bos, ceoln);
  KEYBOARD_LOCKED = 0;
}

}  // namespace

bool next_played_key(unsigned char* key) {
  for (;;) {
    if (!next_byte(key)) return false;
    if (*key != kBackslash) return true;
    unsigned char second;
    if (!next_byte(&second)) return false;
    if (second == kBackslash) return true;
    if (second != '\n' && !pause_mark(second)) {
      reading_over = true;
      return false;
    }
    if (!PLAYBACK) return false;
  }
}

double time_so_far() { return static_cast<double>(clock_milliseconds()) / 1000.0; }

void startclock() { last_timestamp = time_so_far(); }

double elapsedtime() { return time_so_far() - last_timestamp; }

void msleep(int ms) {
  if (ms < 1) return;
  int64_t until = clock_milliseconds() + ms;
  // A wake meant for another wait must not cut the pause short.
  for (int64_t left = ms; left > 0; left = until - clock_milliseconds()) {
    ST = sys_schdwk(left);
    signal_if_failed(ST);
    ST = sys_hiber();
    signal_if_failed(ST);
    ST = sys_canwak();
    signal_if_failed(ST);
  }
}

void record_keystroke(unsigned char byte) {
  // Whole milliseconds, so that the float clock cannot make 300 ms look longer.
  auto ms = static_cast<int64_t>(elapsedtime() * 1000.0 + 0.5);
  startclock();
  if (ms > kPauseThresholdMs) {
    int64_t tenths = ms / 100;
    char mark[24];
    int n = std::snprintf(mark, sizeof mark, "%c%d\n", kBackslash,
                          static_cast<int>(tenths > INT_MAX ? INT_MAX : tenths));
    put(mark, n);
  }
  if (byte == kBackslash) put(&kBackslash, 1);
  put(&byte, 1);
}

int pause_milliseconds(const char* text, float gear) {
  if (gear < 0) return 0;
  // Held within an int like the count it becomes; strtoll saturates where
  // atoi would overflow.
  long long n = std::strtoll(text, nullptr, 10);
  double ms = static_cast<double>(n) * 100.0 / gear;
  if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (ms <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(ms);
}

void play_back(PlayedKeySink type_key) {
  unsigned char key;
  while (PLAYBACK && next_played_key(&key)) {
    type_key(key);
    let_ready_run();
  }
  end_playback();
}

void reset_record_state() {
  RECORD_FD = PLAYBACK_FD = 0;
  last_timestamp = 0;
  record_stopped = false;
  read_pos = read_end = 0;
  reading_over = false;
}

namespace {

const StateField kStateFields[] = {
    {"RECORD_FD", &RECORD_FD, sizeof RECORD_FD},
    {"PLAYBACK_FD", &PLAYBACK_FD, sizeof PLAYBACK_FD},
    {"last_timestamp", &last_timestamp, sizeof last_timestamp},
    {"record_stopped", &record_stopped, sizeof record_stopped},
    {"read_ahead", &read_ahead, sizeof read_ahead},
    {"read_pos", &read_pos, sizeof read_pos},
    {"read_end", &read_end, sizeof read_end},
    {"reading_over", &reading_over, sizeof reading_over},
};

}  // namespace

const StateSection record_state = {.name = "record",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
