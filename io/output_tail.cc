// The newest output of each process in a buffer twice the size kept: chunks
// are added at its end, and once it is full the newest half moves to its
// start, so the tail is always one run of bytes and each byte moves once.
#include "io/output_tail.h"

#include <cstring>

namespace vorn {

int64_t AWAY_LEN[kMaxSlots];

namespace {

unsigned char tails[kMaxSlots][2 * kTailBytes];
int tail_len[kMaxSlots];

}  // namespace

void start_tail(int slot) {
  tail_len[slot] = 0;
  AWAY_LEN[slot] = 0;
}

void keep_tail(int slot, const unsigned char* data, int count, bool away) {
  if (away) AWAY_LEN[slot] += count;
  if (count >= kTailBytes) {
    std::memcpy(tails[slot], data + count - kTailBytes, kTailBytes);
    tail_len[slot] = kTailBytes;
    return;
  }
  if (tail_len[slot] + count > 2 * kTailBytes) {
    int keep = kTailBytes - count;
    std::memmove(tails[slot], tails[slot] + tail_len[slot] - keep, static_cast<size_t>(keep));
    tail_len[slot] = keep;
  }
  std::memcpy(tails[slot] + tail_len[slot], data, static_cast<size_t>(count));
  tail_len[slot] += count;
}

const unsigned char* output_tail(int slot, int* len) {
  int n = tail_len[slot] < kTailBytes ? tail_len[slot] : kTailBytes;
  *len = n;
  return tails[slot] + tail_len[slot] - n;
}

}  // namespace vorn
