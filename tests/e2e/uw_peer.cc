// The test terminal's side of the UW protocol: what the program may send is
// exactly what its terminal writer and function sequences produce, so
// anything else is reported as an error rather than guessed at.
#include "tests/e2e/uw_peer.h"

#include <cstdio>

namespace e2e {
namespace {

constexpr unsigned char kEscape = 0x01;
// Function 5 with argument 0: the next data character gets bit 7.
constexpr unsigned char kMeta = 0x28;
// Function 7 with argument 0. It counts only in plain mode; inside the protocol known_function()
// rejects it.
constexpr unsigned char kStart = 0x38;

std::string hex(unsigned char b) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", b);
  return text;
}

// Bytes that stand for themselves in a window's data.
bool plain_data(unsigned char b) { return b != kEscape && b != 0x11 && b != 0x13 && b < 0x80; }

}  // namespace

// Begins inside the protocol, so no start sequence is awaited. Window 0 means that none is
// selected yet.
UwPeer::UwPeer(int window) : mode_(Mode::data), current_(window) {}

// Records the fault and lets parsing go on. The offset counts from the first byte ever fed, not
// from the start of the current call.
void UwPeer::error(const std::string& what) {
  errors_.push_back("at " + std::to_string(offset_) + ": " + what);
}

// A state machine whose state lives in members, so a sequence cut between two calls is picked up
// where it stopped.
void UwPeer::feed(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    // A pending meta must go through data_byte(), which sets bit 7 on one byte only, and so must
    // data without a window, which is an error there.
    if (mode_ == Mode::data && !meta_ && current_ != 0) {
      // The common case: a run of ordinary bytes for the selected window.
      size_t run = i;
      while (run < bytes.size() && plain_data(static_cast<unsigned char>(bytes[run]))) ++run;
      if (run > i) {
        windows_[current_ - 1].append(bytes.substr(i, run - i));
        // The continue below skips the increment at the end of the loop, so the run is counted
        // here.
        offset_ += run - i;
        i = run;
        continue;
      }
    }
    unsigned char b = static_cast<unsigned char>(bytes[i++]);
    switch (mode_) {
      case Mode::plain:
        if (plain_escape_) {
          plain_escape_ = false;
          if (b == kStart) {
            events_.push_back("start");
            mode_ = Mode::data;
            break;
          }
          // The escape held back was ordinary text after all. The present byte is then looked at
          // afresh: in 01 01 38 the first 01 becomes text and the second one starts the protocol.
          plain_ += static_cast<char>(kEscape);
        }
        if (b == kEscape)
          plain_escape_ = true;
        else
          plain_ += static_cast<char>(b);
        break;
      case Mode::data:
        if (b == kEscape)
          mode_ = Mode::escape;
        else
          data_byte(b);
        break;
      case Mode::escape:
        // Set before the call, because function_byte() may itself switch to reply or plain mode.
        mode_ = Mode::data;
        function_byte(b);
        break;
      case Mode::reply:
        mode_ = Mode::data;
        events_.push_back("reply " + std::to_string(reply_arg_) + " " + hex(b));
        break;
    }
    ++offset_;
  }
}

void UwPeer::data_byte(unsigned char b) {
  // This fault and the next are only reported; the byte is still stored, so the window's text
  // stays comparable.
  if (b >= 0x80) error("raw byte " + hex(b) + " with bit 7 set");
  if (b == 0x11 || b == 0x13) error("raw " + hex(b) + " in data");
  if (current_ == 0) {
    error("data byte " + hex(b) + " before any window was selected");
    return;
  }
  if (meta_) b |= 0x80;
  meta_ = false;
  windows_[current_ - 1] += static_cast<char>(b);
}

void UwPeer::function_byte(unsigned char b) {
  // Bits 5 to 3 hold the function and bits 2 to 0 the argument: 0x19 is function 3, argument 1,
  // which selects window 1.
  int function = (b >> 3) & 7;
  int arg = b & 7;
  bool to_terminal = b < 0x40;  // bits 7 and 6 clear
  // Function 6 may follow a meta because it stands for a data character too.
  if (meta_ && !(to_terminal && function == 6)) {
    error("meta not followed by data, but by function byte " + hex(b));
    meta_ = false;
  }
  if (!to_terminal) {
    error("function byte " + hex(b) + " with bit 7 or 6 set");
    return;
  }
  if (!known_function(function, arg, b)) error("function byte " + hex(b) + " the program never sends");
}

// Acts on a function byte the program may send; false for any other.
bool UwPeer::known_function(int function, int arg, unsigned char b) {
  // Indexed by the argument, 1 to 3; entry 0 only fills the place.
  static constexpr unsigned char kControl[] = {0, 0x01, 0x11, 0x13};
  switch (function) {
    case 0:
      if (arg == 0) return false;
      events_.push_back("new " + std::to_string(arg));
      return true;
    case 1:
      if (arg == 0) return false;
      events_.push_back("kill " + std::to_string(arg));
      return true;
    case 3:
      // Windows count from 1, and current_ - 1 is used as an index.
      if (arg == 0) return false;
      current_ = arg;
      return true;
    case 5:
      if (b != kMeta) return false;
      meta_ = true;
      return true;
    case 6: {
      if (arg < 1 || arg > 3) return false;
      bool meta = meta_;
      meta_ = false;
      if (current_ == 0)
        error("control character before any window was selected");
      else
        windows_[current_ - 1] += static_cast<char>(kControl[arg] | (meta ? 0x80 : 0));
      return true;
    }
    case 7:
      if (arg == 3 || arg == 4) {
        reply_arg_ = static_cast<unsigned char>(arg);
        mode_ = Mode::reply;
        return true;
      }
      if (arg != 7) return false;
      events_.push_back("exit");
      // What follows the exit is ordinary terminal text until another start.
      mode_ = Mode::plain;
      return true;
    default:
      return false;
  }
}

// Writes data as the terminal sends it. Bit 7 is taken off first, so 0x81 is then seen as control
// character 0x01 and becomes 01 68 01 71.
std::string UwPeer::encode(std::string_view data) {
  std::string out;
  for (unsigned char b : data) {
    if (b >= 0x80) {
      out += request(5, 0);
      b &= 0x7f;
    }
    if (b == 0x01 || b == 0x11 || b == 0x13)
      out += request(6, b == 0x01 ? 1 : b == 0x11 ? 2 : 3);
    else
      out += static_cast<char>(b);
  }
  return out;
}

// Bit 6 marks the direction towards the program; function_byte() rejects it in the other one. Both
// values must lie in 0 to 7, or they spill into neighbouring bits.
std::string UwPeer::request(int function, int arg) {
  return {static_cast<char>(kEscape), static_cast<char>(0x40 | function << 3 | arg)};
}

}  // namespace e2e
