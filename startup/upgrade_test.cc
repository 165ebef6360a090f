// The state a session hands to a new build of the program: every field of
// every part's section comes back as it was written, and a state that is
// truncated, too long, of another format or of another layout is refused
// with its reason, leaving every part as it was.
#include "startup/upgrade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/program_state.h"
#include "processes/process_table.h"
#include "settings/settings.h"
#include "tests/unit/program_state.h"

namespace vorn {
namespace {

class UpgradeStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_program_state();
    sections = program_state_sections(&count);
  }
  void TearDown() override { reset_program_state(); }

  // Every plain field gets bytes of its own, every address field an address
  // into the save areas; the picture of them all is returned.
  std::vector<unsigned char> fill(unsigned char seed) {
    std::vector<unsigned char> picture;
    for (int s = 0; s < count; ++s)
      for (int f = 0; f < sections[s]->field_count; ++f) {
        const StateField& field = sections[s]->fields[f];
        auto* bytes = static_cast<unsigned char*>(field.address);
        if (field.pointers != 0) {
          auto** p = static_cast<void**>(field.address);
          for (uint32_t k = 0; k < field.pointers; ++k) p[k] = buffer + (seed + k * 37) % sizeof buffer;
        } else {
          for (uint32_t i = 0; i < field.size; ++i) bytes[i] = static_cast<unsigned char>(seed + i * 7 + f);
        }
        picture.insert(picture.end(), bytes, bytes + field.size);
      }
    return picture;
  }

  std::vector<unsigned char> picture() {
    std::vector<unsigned char> all;
    for (int s = 0; s < count; ++s)
      for (int f = 0; f < sections[s]->field_count; ++f) {
        const auto* bytes = static_cast<const unsigned char*>(sections[s]->fields[f].address);
        all.insert(all.end(), bytes, bytes + sections[s]->fields[f].size);
      }
    for (const char* text : {clr, bos, ceol, ceoln}) all.insert(all.end(), text, text + std::strlen(text));
    return all;
  }

  std::vector<unsigned char> written() {
    std::vector<unsigned char> state;
    char why[kStateWhyBytes] = "";
    EXPECT_TRUE(write_state(sections, count, &state, why, sizeof why)) << why;
    return state;
  }

  std::string refusal(const std::vector<unsigned char>& state) {
    char why[kStateWhyBytes] = "";
    if (read_state(state.data(), state.size(), sections, count, why, sizeof why)) return "";
    return why;
  }

  const StateSection* const* sections = nullptr;
  int count = 0;
};

TEST_F(UpgradeStateTest, EveryFieldOfEveryPartComesBackAsItWasWritten) {
  fill(3);
  clr = "\x1b[H\x1b[2J";
  ceoln = "\x1b[K\n";
  std::vector<unsigned char> before = picture();
  std::vector<unsigned char> state = written();
  fill(101);
  clr = bos;
  ASSERT_NE(picture(), before);
  EXPECT_EQ(refusal(state), "");
  EXPECT_EQ(picture(), before);
  // The sections with a reader of their own write again what they read.
  EXPECT_EQ(written(), state);
}

// Whatever is wrong, the reason is said and nothing of the state is taken.
TEST_F(UpgradeStateTest, ABrokenStateIsRefusedWithItsReasonAndNothingOfItIsTaken) {
  fill(5);
  std::vector<unsigned char> good = written();
  fill(77);
  std::vector<unsigned char> untouched = picture();
  struct Case {
    const char* what;
    std::vector<unsigned char> state;
    const char* reason;
  };
  std::vector<unsigned char> longer = good;
  longer.push_back(0);
  std::vector<unsigned char> other_format = good;
  other_format[8] ^= 0x40;
  std::vector<unsigned char> not_ours = good;
  not_ours[0] = 'X';
  std::vector<unsigned char> huge(1, 0);
  std::vector<unsigned char> renamed = good;
  size_t at = std::string(good.begin(), good.end()).find("CUTPAS");
  ASSERT_NE(at, std::string::npos);
  renamed[at] = 'K';
  const Case cases[] = {
      {"empty", {}, "this is not a VORN state"},
      {"header only", std::vector<unsigned char>(good.begin(), good.begin() + 24), "the state's size is not the size it says"},
      {"one byte short", std::vector<unsigned char>(good.begin(), good.end() - 1), "the state's size is not the size it says"},
      {"one byte more", longer, "the state's size is not the size it says"},
      {"another format", other_format, "the state has format 65; this program reads format 1"},
      {"not a state", not_ours, "this is not a VORN state"},
      {"a field renamed", renamed, "process table: the state has the field KUTPAS where CUTPAS was expected"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal(c.state), c.reason) << c.what;
    EXPECT_EQ(picture(), untouched) << c.what;
  }
  char why[kStateWhyBytes] = "";
  EXPECT_FALSE(read_state(huge.data(), kMaxStateBytes + 1, sections, count, why, sizeof why));
  EXPECT_STREQ(why, "the state is larger than any run can hold");
}

// Cut anywhere, a state is refused, whichever section the cut falls in.
TEST_F(UpgradeStateTest, AStateCutAnywhereIsRefusedWhole) {
  fill(9);
  std::vector<unsigned char> good = written();
  fill(10);
  std::vector<unsigned char> untouched = picture();
  for (size_t size = 0; size < good.size(); size += 1 + size / 64) {
    std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(size));
    // The size it says must agree for the cut to reach the sections.
    if (size >= 20) {
      uint64_t total = size;
      std::memcpy(cut.data() + 12, &total, sizeof total);
    }
    EXPECT_NE(refusal(cut), "") << size;
  }
  EXPECT_EQ(picture(), untouched);
}

// An address travels as what it points into: a block the new program made
// in place of the old one has the same offset.
int block_bytes[64];
int new_block_bytes[64];
int* into_block = nullptr;
int* staged_into = nullptr;

void write_block_user(StateWriter& w) {
  StateBlock b{block_bytes, sizeof block_bytes};
  set_state_blocks(&b, 1);
  write_address(w, into_block);
}

bool read_block_user(StateReader& r) {
  StateBlock b{new_block_bytes, sizeof new_block_bytes};
  set_state_blocks(&b, 1);
  void* p = nullptr;
  if (!read_address(r, &p)) return false;
  staged_into = static_cast<int*>(p);
  return true;
}

void apply_block_user() { into_block = staged_into; }

void a_routine(int) {}
void another_routine(int) {}
Ast routine_held = nullptr;
Ast staged_routine = nullptr;
void write_routine_user(StateWriter& w) { write_routine(w, routine_held); }
bool read_routine_user(StateReader& r) { return read_routine(r, &staged_routine); }
void apply_routine_user() { routine_held = staged_routine; }
const StateRoutine kRoutines[] = {{"a_routine", a_routine}};

TEST(StateAddressesTest, AddressesIntoBlocksAndRoutinesTravelByWhatTheyAre) {
  const StateSection blocks = {.name = "blocks", .write = write_block_user, .read = read_block_user, .apply = apply_block_user};
  const StateSection routines = {.name = "routines",
                                 .write = write_routine_user,
                                 .read = read_routine_user,
                                 .apply = apply_routine_user,
                                 .routines = kRoutines,
                                 .routine_count = 1};
  const StateSection* const both[] = {&blocks, &routines};
  into_block = block_bytes + 17;
  routine_held = a_routine;
  std::vector<unsigned char> state;
  char why[kStateWhyBytes] = "";
  ASSERT_TRUE(write_state(both, 2, &state, why, sizeof why)) << why;
  routine_held = nullptr;
  ASSERT_TRUE(read_state(state.data(), state.size(), both, 2, why, sizeof why)) << why;
  EXPECT_EQ(into_block, new_block_bytes + 17);
  EXPECT_EQ(routine_held, a_routine);

  // A routine no table names cannot travel; the writer says so.
  into_block = block_bytes;
  routine_held = another_routine;
  EXPECT_FALSE(write_state(both, 2, &state, why, sizeof why));
  EXPECT_STREQ(why, "routines: a completion routine the state cannot name");
  // An address into nothing the state holds cannot either.
  routine_held = a_routine;
  int elsewhere = 0;
  into_block = &elsewhere;
  EXPECT_FALSE(write_state(both, 2, &state, why, sizeof why));
  EXPECT_STREQ(why, "blocks: an address that points into nothing the state holds");
}

}  // namespace
}  // namespace vorn
