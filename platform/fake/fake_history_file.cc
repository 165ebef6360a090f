// Kept output for the unit tests: a string per slot cut to its size.
#include "platform/fake/fake_history_file.h"

#include <cstdint>

#include "platform/history_file.h"

namespace vorn {
namespace {

// Keeps, for each slot, the newest bytes added to it, up to the size given at its start.
// history_start replaces whatever the slot held, and history_add appends only while a history is
// kept. history_end puts the slot back to its empty state, where an add changes nothing but still
// reports success.
struct FakeHistory {
  bool kept = false;
  uint64_t size = 0;
  std::string bytes;
};

FakeHistory histories[kMaxSlots];

}  // namespace

Status history_start(int slot, char, uint64_t size) {
  histories[slot] = FakeHistory{true, size, {}};
  return SS_NORMAL;
}

Status history_add(int slot, const void* data, int count) {
  FakeHistory& h = histories[slot];
  if (!h.kept || count <= 0) return SS_NORMAL;
  h.bytes.append(static_cast<const char*>(data), static_cast<size_t>(count));
  // The oldest bytes go first: with size 4, adding "abc" and then "def" makes six bytes, drops two
  // and leaves "cdef".
  if (h.bytes.size() > h.size) h.bytes.erase(0, h.bytes.size() - h.size);
  return SS_NORMAL;
}

void history_end(int slot) { histories[slot] = FakeHistory{}; }

int history_snapshot(int slot) { return histories[slot].kept ? 100 + slot : -1; }

Status history_copy_out(const char*, char, int, KeptHistory* kept) {
  *kept = KeptHistory{};
  return SS_NOLOGNAM;
}

namespace fake {

std::string history_of(int slot) { return histories[slot].bytes; }
bool history_kept(int slot) { return histories[slot].kept; }
void forget_histories() {
  for (FakeHistory& h : histories) h = FakeHistory{};
}

}  // namespace fake
}  // namespace vorn
