// The screen's two writers. Plain mode writes the caller's bytes straight
// through in pieces of at most 1200; UW mode copies them into term_buf,
// selecting the slot's window first and escaping the bytes the UW stream
// reserves.
#include "io/terminal_writer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "io/kept_messages.h"
#include "io/terminal_handover.h"
#include "io/terminal_state.h"
#include "platform/program_state.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

Channel TT_CHN = 0;
Channel TT_MB_CHN = 0;
TermChars TT_SAV_CHR;
TermChars TT_CHR;
Iosb TIOSB;
Iosb TIOSBMB;
unsigned char tt_mb[256];
unsigned char term_buf[kTermWriteMax];
int8_t uwLastWin = -1;
int32_t DETACHED = 0;
int32_t LENT = 0;

namespace {

// An encoding adds at most 4 bytes: flushing past this keeps term_buf whole.
constexpr int kUwFlushAt = kTermWriteMax - 4;

void write_piece(const void* data, int count) {
  ST = sys_qiow_writevblk(TT_CHN, &TIOSB, data, count);
  signal_if_failed(ST);
}

void to_uw(const unsigned char* data, int count, int slot) {
  if (slot < 0) return;
  int p = 0;
  if (slot != uwLastWin) {
    term_buf[p++] = 0x01;
    term_buf[p++] = static_cast<unsigned char>(0x18 | ((slot + 1) & 7));
    uwLastWin = static_cast<int8_t>(slot);
  }
  for (int i = 0; i < count; ++i) {
    unsigned char b = data[i];
    if (b >= 0x80) {
      term_buf[p++] = 0x01;
      term_buf[p++] = 0x28;
      b &= 0x7F;
    }
    if (b == 0x01 || b == 0x11 || b == 0x13) {
      term_buf[p++] = 0x01;
      term_buf[p++] = b == 0x01 ? 0x31 : b == 0x11 ? 0x32 : 0x33;
    } else {
      term_buf[p++] = b;
    }
    if (p > kUwFlushAt) {
      write_piece(term_buf, p);
      p = 0;
    }
  }
  if (p > 0) write_piece(term_buf, p);
}

}  // namespace

void to_term(const void* data, int count, int slot) {
  // Detached, or lent to the pager: what reaches here then is a message,
  // output being saved; it is shown after the next switch.
  if (terminal_away()) {
    keep_message(data, count);
    return;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  if (uw) {
    to_uw(bytes, count, slot);
    return;
  }
  follow_terminal(bytes, count);
  for (int offset = 0; offset < count; offset += kTermWriteMax)
    write_piece(bytes + offset, std::min(count - offset, kTermWriteMax));
}

void term_msg(const char* text) {
  if (!terminal_away()) cover_screen();
  begin_message();
  to_term(text, static_cast<int>(std::strlen(text)), CUR);
  end_message();
}

void say(const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  term_msg(text);
}

void reset_terminal_writer() {
  TT_CHN = TT_MB_CHN = 0;
  TT_SAV_CHR = TermChars{};
  TT_CHR = TermChars{};
  TIOSB = Iosb{};
  TIOSBMB = Iosb{};
  std::memset(tt_mb, 0, sizeof tt_mb);
  uwLastWin = -1;
  DETACHED = 0;
  LENT = 0;
}

namespace {

const StateField kStateFields[] = {
    {"TT_CHN", &TT_CHN, sizeof TT_CHN},
    {"TT_MB_CHN", &TT_MB_CHN, sizeof TT_MB_CHN},
    {"TT_SAV_CHR", &TT_SAV_CHR, sizeof TT_SAV_CHR},
    {"TT_CHR", &TT_CHR, sizeof TT_CHR},
    {"TIOSB", &TIOSB, sizeof TIOSB},
    {"TIOSBMB", &TIOSBMB, sizeof TIOSBMB},
    {"tt_mb", &tt_mb, sizeof tt_mb},
    {"term_buf", &term_buf, sizeof term_buf},
    {"uwLastWin", &uwLastWin, sizeof uwLastWin},
    {"DETACHED", &DETACHED, sizeof DETACHED},
    {"LENT", &LENT, sizeof LENT},
};

}  // namespace

const StateSection terminal_writer_state = {.name = "terminal",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
