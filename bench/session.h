// A contender on a pseudo-terminal the benchmark owns: started, typed at and
// read, with what it drew kept as its screen; and the probes that find its
// shell ready.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench.h"

namespace bench {

// Follows the control sequences in screen output, so that a search for a typed
// letter sees only text drawn on the screen, never the final byte of a sequence.
class DrawnText {
 public:
  // Whether c is drawn somewhere in bytes (which continue the earlier ones).
  bool contains(std::string_view bytes, char c);

 private:
  enum class State { text, escape, intermediate, csi, string, string_escape };
  State state_ = State::text;
};

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Starts argv as a session leader with a new 80x24 pseudo-terminal as its
  // controlling terminal. Returns an error text, empty on success.
  std::string start(std::vector<std::string> argv, std::vector<std::string> env);

  pid_t pid() const { return pid_; }
  // Gives the terminal another window size, as a user's resize does.
  void resize(unsigned short rows, unsigned short cols);
  bool type(std::string_view bytes);

  // Types bytes as a paste does, as fast as they are taken, while reading what
  // comes back (the echo) into screen(); false if not all were taken in time.
  bool paste(std::string_view bytes, Clock::time_point deadline);

  // Reads until needle shows up in the output after the last match; the output
  // stays in screen() until discard().
  bool wait_for(std::string_view needle, Clock::time_point deadline);

  // Types one byte and returns the microseconds until it is drawn on the screen.
  std::optional<double> echo_of(char key, DrawnText& drawn);

  // Milliseconds until the first byte comes out, or nothing within the deadline.
  std::optional<double> first_byte_after(Clock::time_point since, Clock::time_point deadline);

  // Its process has ended and been reaped: only the terminal and screen go.
  void forget();

  // Whether the terminal was hung up: everything on it has ended.
  bool hung_up() const { return hung_up_; }
  const std::string& screen() const { return screen_; }
  void reserve(size_t bytes) { screen_.reserve(bytes); }
  void discard();

  // Ends what is left of its process group; when asked to be gentle, first gives it
  // a SIGTERM and a few seconds to end by itself, and says whether it did.
  bool stop(bool gently);

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
  size_t searched_ = 0;  // screen_ before this holds no match still to be found
  bool hung_up_ = false;
};

// The end of some screen output, with control bytes shown as \xNN.
std::string visible_tail(std::string_view output, size_t length);

// Runs an echo command whose output differs from its typed text, so that seeing the
// output proves the shell has read everything typed before it.
bool sync(Session& session, int& counter, std::chrono::milliseconds timeout);

// Waits until the contender's shell answers. A multiplexer may throw away what is
// typed before it has set its terminal up, so the first probes are repeated.
// Returns an error text, empty when the shell answered.
std::string wait_until_ready(Session& session, int& counter);

}  // namespace bench
