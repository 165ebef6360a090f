// The newest output of each process in a ring of kTailBytes per slot; when
// it is asked for, a full ring is turned so that its oldest byte comes first,
// which costs one pass over it at a switch and no second buffer.
#include "io/output_tail.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/program_state.h"
#include "settings/settings.h"

namespace vorn {

int64_t AWAY_LEN[kMaxSlots];

namespace {

unsigned char tails[kMaxSlots][kTailBytes];
int head[kMaxSlots];    // where the next byte goes: once full, the oldest byte
bool full[kMaxSlots];   // the ring has gone round at least once

}  // namespace

void start_tail(int slot) {
  head[slot] = 0;
  full[slot] = false;
  AWAY_LEN[slot] = 0;
}

void keep_tail(int slot, const unsigned char* data, int count, bool away) {
  if (away) AWAY_LEN[slot] += count;
  if (!SCREENS) return;  // never drawn: its memory is not even touched
  if (count >= kTailBytes) {
    std::memcpy(tails[slot], data + count - kTailBytes, kTailBytes);
    head[slot] = 0;
    full[slot] = true;
    return;
  }
  int first = std::min(count, kTailBytes - head[slot]);
  std::memcpy(tails[slot] + head[slot], data, static_cast<size_t>(first));
  std::memcpy(tails[slot], data + first, static_cast<size_t>(count - first));
  if (head[slot] + count >= kTailBytes) full[slot] = true;
  head[slot] = (head[slot] + count) % kTailBytes;
}

const unsigned char* output_tail(int slot, int* len) {
  if (!full[slot]) {
    *len = head[slot];
    return tails[slot];
  }
  std::rotate(tails[slot], tails[slot] + head[slot], tails[slot] + kTailBytes);
  head[slot] = 0;
  *len = kTailBytes;
  return tails[slot];
}

namespace {

const StateField kStateFields[] = {
    {"AWAY_LEN", &AWAY_LEN, sizeof AWAY_LEN},
    {"tails", &tails, sizeof tails},
};

}  // namespace

const StateSection output_tail_state = {.name = "output tail",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
