// Messages kept while a session is detached; see kept_messages.h.
#include "io/kept_messages.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "io/terminal_handover.h"
#include "io/terminal_writer.h"
#include "platform/program_state.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

namespace {

// Each message as a two-byte length and its text, oldest first.
constexpr int kEntryHeader = 2;
unsigned char kept[kKeptMessageBytes + kEntryHeader];
int kept_len = 0;

bool strip_front(std::string_view& text, std::string_view framing) {
  if (framing.empty() || text.substr(0, framing.size()) != framing) return false;
  text.remove_prefix(framing.size());
  return true;
}

bool strip_back(std::string_view& text, std::string_view framing) {
  if (framing.empty() || text.size() < framing.size() ||
      text.substr(text.size() - framing.size()) != framing)
    return false;
  text.remove_suffix(framing.size());
  return true;
}

// The message's text: the framing the writer put around it goes, since it is
// framed anew when shown.
std::string_view text_of(std::string_view text) {
  while (strip_front(text, clr) || strip_front(text, bos) || strip_front(text, "\r") ||
         strip_front(text, "\n")) {
  }
  while (strip_back(text, ceoln) || strip_back(text, ceol) || strip_back(text, "\r") ||
         strip_back(text, "\n") || strip_back(text, "\x07") || strip_back(text, " ")) {
  }
  return text;
}

// Drops the oldest messages until `room` more bytes fit.
void make_room(int room) {
  int drop = 0;
  while (kept_len - drop + room > static_cast<int>(sizeof kept)) {
    int length = kept[drop] | kept[drop + 1] << 8;
    drop += kEntryHeader + length;
  }
  std::memmove(kept, kept + drop, static_cast<size_t>(kept_len - drop));
  kept_len -= drop;
}

}  // namespace

void keep_message(const void* data, int count) {
  std::string_view text = text_of(std::string_view(static_cast<const char*>(data), count));
  if (text.size() > static_cast<size_t>(kKeptMessageBytes)) text = text.substr(0, kKeptMessageBytes);
  if (text.empty()) return;
  int length = static_cast<int>(text.size());
  make_room(kEntryHeader + length);
  kept[kept_len] = static_cast<unsigned char>(length & 0xff);
  kept[kept_len + 1] = static_cast<unsigned char>(length >> 8);
  std::memcpy(kept + kept_len + kEntryHeader, text.data(), text.size());
  kept_len += kEntryHeader + length;
}

void show_kept_messages() {
  // Taken out first: a write may itself be kept if the terminal goes again.
  unsigned char shown[sizeof kept];
  int shown_len = kept_len;
  std::memcpy(shown, kept, static_cast<size_t>(kept_len));
  kept_len = 0;
  for (int at = 0; at < shown_len;) {
    int length = shown[at] | shown[at + 1] << 8;
    begin_message();
    term_msg(bos);
    to_term(shown + at + kEntryHeader, length, CUR);
    term_msg(ceoln);
    end_message();
    at += kEntryHeader + length;
  }
}

int kept_message_count() {
  int count = 0;
  for (int at = 0; at < kept_len; at += kEntryHeader + (kept[at] | kept[at + 1] << 8)) ++count;
  return count;
}

void reset_kept_messages() { kept_len = 0; }

namespace {

const StateField kStateFields[] = {
    {"kept", &kept, sizeof kept},
    {"kept_len", &kept_len, sizeof kept_len},
};

}  // namespace

const StateSection kept_messages_state = {.name = "kept messages",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
