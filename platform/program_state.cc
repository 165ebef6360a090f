// The state block: a header (magic, format, total size, section count), then
// each section as its name, its size and its bytes; a field section's bytes
// are each field's name, size and bytes, in the order of its table.
// Addresses travel as (field, offset) or (block, offset), routines by name.
#include "platform/program_state.h"

#include <cstdio>
#include <cstring>

namespace vorn {
namespace {

constexpr char kMagic[8] = {'V', 'O', 'R', 'N', 'S', 'T', 'A', 'T'};
constexpr size_t kHeaderBytes = sizeof kMagic + 4 + 8 + 4;
constexpr uint32_t kMaxNameBytes = 64;

// The sections being written or read, for addresses into their fields.
const StateSection* const* current = nullptr;
int current_count = 0;
std::vector<StateBlock> blocks;

// The routine of that name, or of that address, in the sections' tables.
const StateRoutine* find_routine(const char* name, Ast ast) {
  for (int s = 0; s < current_count; ++s)
    for (int i = 0; i < current[s]->routine_count; ++i) {
      const StateRoutine& r = current[s]->routines[i];
      if (name != nullptr ? std::strcmp(r.name, name) == 0 : r.ast == ast) return &r;
    }
  return nullptr;
}

enum AddressKind : uint32_t { kNull = 0, kInField = 1, kInBlock = 2 };

void write_name(StateWriter& w, const char* name) {
  uint32_t n = static_cast<uint32_t>(std::strlen(name));
  w.u32(n);
  w.bytes(name, n);
}

// A name read from the state, or null; `text` has room for the longest.
const char* read_any_name(StateReader& r, char* text) {
  uint32_t n = 0;
  if (!r.u32(&n)) return nullptr;
  if (n > kMaxNameBytes) {
    r.refuse("a name in the state is too long");
    return nullptr;
  }
  if (!r.bytes(text, n)) return nullptr;
  text[n] = 0;
  return text;
}

// Reads a name and checks it is `expected`.
bool read_name(StateReader& r, const char* what, const char* expected) {
  char text[kMaxNameBytes + 1];
  if (read_any_name(r, text) == nullptr) return false;
  if (std::strcmp(text, expected) == 0) return true;
  char why[kStateWhyBytes];
  std::snprintf(why, sizeof why, "the state has %s %s where %s was expected", what, text, expected);
  return r.refuse(why);
}

bool find_field(const void* address, uint32_t* section, uint32_t* field, uint32_t* offset) {
  auto p = reinterpret_cast<uintptr_t>(address);
  for (int s = 0; s < current_count; ++s)
    for (int f = 0; f < current[s]->field_count; ++f) {
      const StateField& sf = current[s]->fields[f];
      auto base = reinterpret_cast<uintptr_t>(sf.address);
      if (p < base || p > base + sf.size) continue;  // one past the end is an address too
      *section = static_cast<uint32_t>(s);
      *field = static_cast<uint32_t>(f);
      *offset = static_cast<uint32_t>(p - base);
      return true;
    }
  return false;
}

bool find_block(const void* address, uint32_t* block, uint32_t* offset) {
  auto p = reinterpret_cast<uintptr_t>(address);
  for (size_t b = 0; b < blocks.size(); ++b) {
    auto base = reinterpret_cast<uintptr_t>(blocks[b].base);
    if (p < base || p > base + blocks[b].size) continue;
    *block = static_cast<uint32_t>(b);
    *offset = static_cast<uint32_t>(p - base);
    return true;
  }
  return false;
}

void write_fields(StateWriter& w, const StateSection& s) {
  for (int i = 0; i < s.field_count; ++i) {
    const StateField& f = s.fields[i];
    write_name(w, f.name);
    w.u32(f.size);
    if (f.pointers == 0) {
      w.bytes(f.address, f.size);
      continue;
    }
    auto* const* p = static_cast<void* const*>(f.address);
    for (uint32_t k = 0; k < f.pointers; ++k) write_address(w, p[k]);
  }
}

// A field's value found in the block, put in place once all is read: its
// bytes, or its addresses already turned into this program's.
struct Pending {
  int section;
  void* address;
  const unsigned char* from;
  uint32_t size;
  std::vector<void*> pointers;
};

bool read_field(StateReader& r, int section, const StateField& f, std::vector<Pending>* pending) {
  uint32_t size = 0;
  if (!read_name(r, "the field", f.name) || !r.u32(&size)) return false;
  if (size != f.size) {
    char why[kStateWhyBytes];
    std::snprintf(why, sizeof why, "field %s has %u bytes in the state, %u here", f.name, size,
                  f.size);
    return r.refuse(why);
  }
  Pending p{section, f.address, nullptr, size, {}};
  if (f.pointers == 0) {
    p.from = r.take(size);
  } else {
    p.pointers.resize(f.pointers);
    for (uint32_t k = 0; k < f.pointers && r.ok(); ++k) read_address(r, &p.pointers[k]);
  }
  if (r.ok()) pending->push_back(std::move(p));
  return r.ok();
}

bool read_section(StateReader& r, int index, std::vector<Pending>* pending) {
  const StateSection& s = *current[index];
  uint64_t size = 0;
  if (!read_name(r, "the section", s.name) || !r.u64(&size)) return false;
  if (size > r.left()) return r.refuse("the state is shorter than its sections say");
  const unsigned char* body = r.take(static_cast<size_t>(size));
  StateReader inner(body, static_cast<size_t>(size));
  if (s.read == nullptr) {
    for (int i = 0; i < s.field_count && inner.ok(); ++i) read_field(inner, index, s.fields[i], pending);
  } else if (!s.read(inner)) {
    inner.refuse("refused");
  }
  if (inner.ok() && !inner.at_end()) inner.refuse("bytes this program does not know");
  if (inner.ok()) return true;
  char why[kStateWhyBytes];
  std::snprintf(why, sizeof why, "%.40s: %.110s", s.name, inner.why());
  return r.refuse(why);
}

// The header: magic, format, total size, the number of sections.
bool read_header(StateReader& r, size_t size, int count) {
  uint32_t format = 0;
  uint64_t total = 0;
  uint32_t sections_given = 0;
  if (size > kMaxStateBytes) return r.refuse("the state is larger than any run can hold");
  if (!state_header(r.take(0), size, &format)) return r.refuse("this is not a VORN state");
  if (format != kStateFormat) {
    char why[kStateWhyBytes];
    std::snprintf(why, sizeof why, "the state has format %u; this program reads format %u", format,
                  kStateFormat);
    return r.refuse(why);
  }
  r.take(sizeof kMagic + 4);
  r.u64(&total);
  r.u32(&sections_given);
  if (r.ok() && total != size) return r.refuse("the state's size is not the size it says");
  if (r.ok() && sections_given != static_cast<uint32_t>(count))
    return r.refuse("the state has another number of sections");
  return r.ok();
}

void put_in_place(const Pending& p) {
  if (p.from != nullptr)
    std::memcpy(p.address, p.from, p.size);
  else if (!p.pointers.empty())
    std::memcpy(p.address, p.pointers.data(), p.pointers.size() * sizeof(void*));
}

}  // namespace

void StateWriter::bytes(const void* data, size_t size) {
  if (size == 0) return;
  size_t at = out_.size();
  out_.resize(at + size);
  std::memcpy(out_.data() + at, data, size);
}

void StateWriter::fail(const char* why) {
  if (ok()) std::snprintf(why_, sizeof why_, "%s", why[0] != 0 ? why : "failed");
}

bool StateReader::bytes(void* out, size_t size) {
  const unsigned char* from = take(size);
  if (from == nullptr) return false;
  if (size != 0) std::memcpy(out, from, size);
  return true;
}

const unsigned char* StateReader::take(size_t size) {
  if (!ok()) return nullptr;
  if (size > left()) {
    refuse("the state ends early");
    return nullptr;
  }
  const unsigned char* from = at_;
  at_ += size;
  return from;
}

bool StateReader::refuse(const char* why) {
  if (ok()) std::snprintf(why_, sizeof why_, "%s", why[0] != 0 ? why : "refused");
  return false;
}

void set_state_blocks(const StateBlock* list, int count) { blocks.assign(list, list + count); }

void write_address(StateWriter& w, const void* address) {
  uint32_t a = 0, b = 0, offset = 0;
  if (address == nullptr) {
    w.u32(kNull);
    return;
  }
  if (find_block(address, &a, &offset)) {
    w.u32(kInBlock);
    w.u32(a);
    w.u32(offset);
    return;
  }
  if (!find_field(address, &a, &b, &offset)) {
    w.fail("an address that points into nothing the state holds");
    return;
  }
  w.u32(kInField);
  write_name(w, current[a]->name);
  write_name(w, current[a]->fields[b].name);
  w.u32(offset);
}

bool read_address(StateReader& r, void** address) {
  uint32_t kind = kNull, block = 0, offset = 0;
  *address = nullptr;
  if (!r.u32(&kind)) return false;
  if (kind == kNull) return true;
  if (kind == kInBlock) {
    if (!r.u32(&block) || !r.u32(&offset)) return false;
    if (block >= blocks.size() || offset > blocks[block].size)
      return r.refuse("an address outside the blocks the state has");
    *address = static_cast<unsigned char*>(blocks[block].base) + offset;
    return true;
  }
  if (kind != kInField) return r.refuse("an address of a kind this program does not know");
  char section[kMaxNameBytes + 1], field[kMaxNameBytes + 1];
  if (read_any_name(r, section) == nullptr || read_any_name(r, field) == nullptr || !r.u32(&offset))
    return false;
  for (int s = 0; s < current_count; ++s) {
    if (std::strcmp(current[s]->name, section) != 0) continue;
    for (int f = 0; f < current[s]->field_count; ++f) {
      const StateField& sf = current[s]->fields[f];
      if (std::strcmp(sf.name, field) != 0) continue;
      if (offset > sf.size) return r.refuse("an address outside its field");
      *address = static_cast<unsigned char*>(sf.address) + offset;
      return true;
    }
  }
  return r.refuse("an address into a field this program does not have");
}

void write_routine(StateWriter& w, Ast ast) {
  if (ast == nullptr) {
    write_name(w, "");
    return;
  }
  if (const StateRoutine* r = find_routine(nullptr, ast)) {
    write_name(w, r->name);
    return;
  }
  w.fail("a completion routine the state cannot name");
}

bool read_routine(StateReader& r, Ast* ast) {
  char text[kMaxNameBytes + 1];
  *ast = nullptr;
  if (read_any_name(r, text) == nullptr) return false;
  if (text[0] == 0) return true;
  if (const StateRoutine* known = find_routine(text, nullptr)) {
    *ast = known->ast;
    return true;
  }
  char why[kStateWhyBytes];
  std::snprintf(why, sizeof why, "a completion routine this program does not have: %s", text);
  return r.refuse(why);
}

bool write_state(const StateSection* const* sections, int count, std::vector<unsigned char>* out,
                 char* why, int why_size) {
  current = sections;
  current_count = count;
  StateWriter w;
  w.bytes(kMagic, sizeof kMagic);
  w.u32(kStateFormat);
  w.u64(0);  // the total, filled in below
  w.u32(static_cast<uint32_t>(count));
  for (int i = 0; i < count && w.ok(); ++i) {
    const StateSection& s = *sections[i];
    StateWriter body;
    if (s.write != nullptr)
      s.write(body);
    else
      write_fields(body, s);
    if (!body.ok()) {
      char text[kStateWhyBytes];
      std::snprintf(text, sizeof text, "%.40s: %.110s", s.name, body.why());
      w.fail(text);
    }
    write_name(w, s.name);
    w.u64(body.data().size());
    w.bytes(body.data().data(), body.data().size());
  }
  current = nullptr;
  current_count = 0;
  if (!w.ok()) {
    std::snprintf(why, static_cast<size_t>(why_size), "%s", w.why());
    return false;
  }
  uint64_t total = w.data().size();
  std::memcpy(w.data().data() + sizeof kMagic + 4, &total, sizeof total);
  *out = std::move(w.data());
  return true;
}

bool state_header(const unsigned char* data, size_t size, uint32_t* format) {
  if (data == nullptr || size < kHeaderBytes || std::memcmp(data, kMagic, sizeof kMagic) != 0)
    return false;
  std::memcpy(format, data + sizeof kMagic, sizeof *format);
  return true;
}

bool read_state(const unsigned char* data, size_t size, const StateSection* const* sections,
                int count, char* why, int why_size) {
  current = sections;
  current_count = count;
  StateReader r(data, size);
  std::vector<Pending> pending;
  if (read_header(r, size, count))
    for (int i = 0; i < count && r.ok(); ++i) read_section(r, i, &pending);
  if (r.ok() && !r.at_end()) r.refuse("the state has bytes after its last section");
  if (!r.ok()) {
    current = nullptr;
    current_count = 0;
    std::snprintf(why, static_cast<size_t>(why_size), "%s", r.why());
    return false;
  }
  // In section order: a section's own apply may need what an earlier one put in place.
  size_t next = 0;
  for (int i = 0; i < count; ++i) {
    while (next < pending.size() && pending[next].section == i) put_in_place(pending[next++]);
    if (sections[i]->apply != nullptr) sections[i]->apply();
  }
  current = nullptr;
  current_count = 0;
  return true;
}

}  // namespace vorn
