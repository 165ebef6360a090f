// The program's whole state as one block of bytes, for handing a running
// session to another build of the program: each owner of state contributes a
// section (its fields, or a writer and reader of its own), and the block is
// read whole and checked before anything of it is put in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace vorn {

// The layout of the block; a reader takes only its own. A section whose
// fields changed (added, renamed, resized) is refused by name and size
// anyway; the format changes when what a field means does.
#ifdef VORN_TEST_STATE_FORMAT
constexpr uint32_t kStateFormat = VORN_TEST_STATE_FORMAT;
#else
constexpr uint32_t kStateFormat = 1;
#endif
constexpr uint64_t kMaxStateBytes = uint64_t{64} << 20;  // more than any run can hold
constexpr int kStateWhyBytes = 160;                      // room for the reason of a refusal

// Collects a section's bytes.
class StateWriter {
 public:
  void bytes(const void* data, size_t size);
  void u32(uint32_t v) { bytes(&v, sizeof v); }
  void u64(uint64_t v) { bytes(&v, sizeof v); }
  void i64(int64_t v) { bytes(&v, sizeof v); }
  template <class T>
  void value(const T& v) { bytes(&v, sizeof v); }
  std::vector<unsigned char>& data() { return out_; }
  // Something cannot travel: the whole state fails, with `why` (the first wins).
  void fail(const char* why);
  bool ok() const { return why_[0] == 0; }
  const char* why() const { return why_; }

 private:
  std::vector<unsigned char> out_;
  char why_[kStateWhyBytes] = "";
};

// Reads a section's bytes; the first failure is kept, with its reason, and
// every later read fails too, so a reader checks once at its end.
class StateReader {
 public:
  StateReader(const unsigned char* data, size_t size) : at_(data), end_(data + size) {}
  bool bytes(void* out, size_t size);
  bool u32(uint32_t* v) { return bytes(v, sizeof *v); }
  bool u64(uint64_t* v) { return bytes(v, sizeof *v); }
  bool i64(int64_t* v) { return bytes(v, sizeof *v); }
  template <class T>
  bool value(T* v) { return bytes(v, sizeof *v); }
  // Where the next `size` bytes are, consumed, or null.
  const unsigned char* take(size_t size);
  // Refuses the state with `why` (the first reason given wins).
  bool refuse(const char* why);
  bool ok() const { return why_[0] == 0; }
  bool at_end() const { return at_ == end_; }
  size_t left() const { return static_cast<size_t>(end_ - at_); }
  const char* why() const { return why_; }

 private:
  const unsigned char* at_;
  const unsigned char* end_;
  char why_[kStateWhyBytes] = "";
};

// One global of an owner, taken over as its bytes. A field of `pointers`
// addresses (size: pointers * sizeof(void*)) holds no bytes of its own: each
// address travels as what it points into (a field, or a block, see below).
struct StateField {
  const char* name;
  void* address;
  uint32_t size;
  uint32_t pointers = 0;
};

// One owner's part of the state. A section either lists its fields (or none:
// only its routines), or has a writer and a reader of its own; such a reader
// only checks and keeps what it read aside, and `apply` puts it in place once
// every section has been read.
struct StateRoutine;
struct StateSection {
  const char* name;
  const StateField* fields = nullptr;
  int field_count = 0;
  void (*write)(StateWriter& w) = nullptr;
  bool (*read)(StateReader& r) = nullptr;
  void (*apply)() = nullptr;
  const StateRoutine* routines = nullptr;  // the owner's routines a state may hold
  int routine_count = 0;
};

// Memory the platform lends in blocks that addresses may point into. While
// a state is written they are the program's; while one is read, the blocks
// the new program made for the state (set by the section that carries them,
// which comes before any address into them).
struct StateBlock {
  void* base;
  uint32_t size;
};
void set_state_blocks(const StateBlock* blocks, int count);

// Completion routines travel by name: every routine that a state may hold
// (a posted read's, a timer's) is in the table of its owner's section.
struct StateRoutine {
  const char* name;
  Ast ast;
};

// An address or a routine inside a section of one's own, while the state
// is written or read. An address into no field and no block, or a routine in
// no table, cannot travel: the writer fails with the reason.
void write_address(StateWriter& w, const void* address);
bool read_address(StateReader& r, void** address);
void write_routine(StateWriter& w, Ast ast);
bool read_routine(StateReader& r, Ast* ast);

// The block of the sections' states, in order; false with the reason in
// `why` when something in it cannot travel.
bool write_state(const StateSection* const* sections, int count, std::vector<unsigned char>* out,
                 char* why, int why_size);

// Reads the block: format, size, every section in order, each whole; only
// when all of it is right is it put in place. False, with the reason in
// `why`, leaves every section as it was.
bool read_state(const unsigned char* data, size_t size, const StateSection* const* sections,
                int count, char* why, int why_size);

// The format and the program of a block, or false when it is not one: for a
// program that refuses it, to say whose it is.
bool state_header(const unsigned char* data, size_t size, uint32_t* format);

}  // namespace vorn
