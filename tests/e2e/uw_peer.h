// A UW terminal for the tests and the benchmark: decodes the byte stream the
// program writes in UW mode into the output of each window and the events it
// announces, noting every protocol error, and encodes what is typed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

class UwPeer {
 public:
  static constexpr int kWindows = 7;

  // A peer that waits for the start sequence; everything before it is plain.
  UwPeer() = default;
  // A peer that joins a stream already in UW mode with `window` selected.
  explicit UwPeer(int window);

  // Decodes the next bytes of the stream; a sequence may be split anywhere.
  void feed(std::string_view bytes);

  // Everything shown in window w (1 to 7).
  const std::string& window(int w) const { return windows_[w - 1]; }
  // What came outside UW mode: before the start sequence, after the exit.
  const std::string& plain() const { return plain_; }
  // In order: "start", "new W", "kill W", "exit", "reply A B" (A the
  // protocol-control argument, B the protocol name byte, in hex).
  const std::vector<std::string>& events() const { return events_; }
  // One line per fault, with its offset in the stream: a raw byte with bit 7
  // set, a raw 0x11 or 0x13, a function the program never sends, data with no
  // window selected, a meta flag not followed by data.
  const std::vector<std::string>& errors() const { return errors_; }
  bool in_uw_mode() const { return mode_ != Mode::plain; }

  // The terminal has asked the program to end: the stream is plain again.
  void leave_uw_mode() { mode_ = Mode::plain; }

  // `data` as the terminal sends it typed: 0x01, 0x11 and 0x13 escaped as
  // function 6, a byte with bit 7 set as function 5 and the byte without it.
  static std::string encode(std::string_view data);
  // The terminal's request `function` (0 new, 1 kill, 2 input, 7 protocol
  // control) with window or argument `arg`.
  static std::string request(int function, int arg);

 private:
  enum class Mode { plain, data, escape, reply };

  void data_byte(unsigned char b);
  void function_byte(unsigned char b);
  bool known_function(int function, int arg, unsigned char b);
  void error(const std::string& what);

  Mode mode_ = Mode::plain;
  int current_ = 0;  // the selected window; 0 = none yet
  bool meta_ = false;
  unsigned char reply_arg_ = 0;
  bool plain_escape_ = false;  // a 0x01 in plain mode, perhaps the start
  size_t offset_ = 0;
  std::string windows_[kWindows];
  std::string plain_;
  std::vector<std::string> events_;
  std::vector<std::string> errors_;
};

}  // namespace e2e
