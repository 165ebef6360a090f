// Removing terminal control sequences from output that is to be typed:
// a small scanner over the bytes, keeping those outside any sequence.
#include "keyboard/control_sequences.h"

namespace vorn {
namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kTab = 0x09;
constexpr unsigned char kLf = 0x0a;
constexpr unsigned char kCr = 0x0d;
constexpr unsigned char kDelete = 0x7f;

bool intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2f; }
bool parameter(unsigned char c) { return c >= 0x30 && c <= 0x3f; }
bool final_byte(unsigned char c) { return c >= 0x40 && c <= 0x7e; }
bool string_opener(unsigned char c) {
  return c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_';
}

// The position behind the control sequence whose parameters start at `i`.
// A byte that cannot stand in one ends it and is kept.
int after_csi(const unsigned char* text, int length, int i) {
  while (i < length && (parameter(text[i]) || intermediate(text[i]))) ++i;
  return i < length && final_byte(text[i]) ? i + 1 : i;
}

// The position behind the string that starts at `i`: behind its bell, or in
// front of the escape that ends it (a string terminator is ESC \, and any
// other escape starts a sequence of its own).
int after_string(const unsigned char* text, int length, int i) {
  while (i < length && text[i] != kBel && text[i] != kEsc) ++i;
  return i < length && text[i] == kBel ? i + 1 : i;
}

// The position behind the sequence whose escape is at `i`.
int after_sequence(const unsigned char* text, int length, int i) {
  ++i;
  if (i == length) return i;
  unsigned char c = text[i];
  if (c == '[') return after_csi(text, length, i + 1);
  if (string_opener(c)) return after_string(text, length, i + 1);
  while (i < length && intermediate(text[i])) ++i;
  // The final byte of a short form; anything else (a control character)
  // was never part of it and is kept.
  return i < length && text[i] >= 0x30 && text[i] <= 0x7e ? i + 1 : i;
}

bool typable(unsigned char c) { return (c >= 0x20 && c != kDelete) || c == kTab; }

// The position of the line feed that ends the line starting at `i`, or
// `length` for a last line without one.
int line_end(const unsigned char* text, int length, int i) {
  while (i < length && text[i] != kLf) ++i;
  return i;
}

}  // namespace

int remove_control_sequences(unsigned char* text, int length) {
  int kept = 0;
  for (int i = 0; i < length;) {
    if (text[i] == kEsc) {
      i = after_sequence(text, length, i);
    } else {
      text[kept++] = text[i++];
    }
  }
  return kept;
}

int keep_typable_text(unsigned char* text, int length) {
  int kept = 0;
  for (int start = 0; start < length;) {
    int end = line_end(text, length, start);
    // Carriage returns right before the line feed are the line's end.
    int body_end = end;
    while (end < length && body_end > start && text[body_end - 1] == kCr) --body_end;
    int body = start;
    for (int i = start; i < body_end; ++i)
      if (text[i] == kCr) body = i + 1;
    for (int i = body; i < body_end; ++i)
      if (typable(text[i])) text[kept++] = text[i];
    if (end == length) break;
    for (int i = body_end; i <= end; ++i) text[kept++] = text[i];
    start = end + 1;
  }
  return kept;
}

}  // namespace vorn
