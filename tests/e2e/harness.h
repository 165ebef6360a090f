// Drives a real program (by default the vorn binary) on a pseudo-terminal of
// its own for end-to-end tests: a fresh home and working directory, a fixed
// environment, typed bytes, the exact bytes it writes, signals, its exit
// status, and the terminal's state before, during and after the run.
#pragma once

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Tests name only the Options fields they need ({.args = ...}); GCC 12 warns
// about the others although they have default member initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace e2e {

using std::chrono::milliseconds;

// How long any single wait of a test may take.
inline constexpr milliseconds kDeadline{5000};

// The framing of every message on a VT100 (the default terminal type).
inline const std::string kClr = "\x1b[r\x1b[4l\x1b[H\x1b[J";
inline const std::string kBos = "\x1b[r\x1b[4l\x1b[99;1H\n";
inline const std::string kCeol = "\x1b[K";
inline const std::string kCeoln = "\x1b[K\r\n";

// What the program prints first with the default command character, and last.
inline const std::string kBanner =
    "Begin VORN V5.2 VAX\r\nType control-\\ control-h for information\r\n";
inline const std::string kClosing = "\r\nEnd VORN\r\n";

// The default command character, control-backslash.
inline const std::string kCmd = "\x1c";

// The control character of letter `c` ('n' gives 14) as a one-byte string.
std::string ctl(char c);

// A one-line message as the program frames it: bos, text, ceoln.
std::string msg(std::string_view text);

// "from\r\n...to\r\n": what `seq from to` shows on a terminal.
std::string seq_output(int from, int to);

// The name shown for a process whose shell itself is in the foreground.
inline const std::string kShellName = "sh";

// The one line that announces a new process and its outcome, and leaves the
// cursor at the start of that line.
std::string started(char letter, char mode = 'b', bool top_level = false);

// The line that reports a switch to an existing process (clear: the upper-case form).
std::string switched(char letter, char mode = 'b', bool clear = false);

// The line that follows the saved output of a process that ran on past its
// save area, naming the `bytes` more in its history; and its end alone.
std::string ran_on(char letter, long long bytes);
std::string ran_on_tail(char lower_letter);

// Options that give every subprocess the prompt "<X> " for its letter X.
inline const std::vector<std::string> kPrompt = {"--begin-prompt=<", "--end-prompt=> "};

// `args` followed by kPrompt.
std::vector<std::string> with_prompt(std::vector<std::string> args);

// What the program's standard input is.
enum class Input { terminal, pipe, dev_null };
void PrintTo(Input input, std::ostream* os);

struct Options {
  std::vector<std::string> args;  // the arguments after argv[0]
  // Added to the base environment, which is all the program gets: HOME (the
  // session's own), SHELL=/bin/sh, PATH=/usr/bin:/bin, TERM=vt100, LANG=C,
  // XDG_RUNTIME_DIR (the session's own, 0700). A value of nullopt removes one.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  unsigned short rows = 24;
  unsigned short cols = 80;
  Input input = Input::terminal;
  bool stderr_to_pipe = false;  // standard error apart from the terminal
  // No controlling terminal at all: a session of its own, standard input
  // /dev/null, standard output and standard error pipes.
  bool no_terminal = false;
  std::string program = VORN_BINARY;
};

// The state of a terminal device as the kernel reports it.
struct TermState {
  termios modes{};
  winsize size{};
};

// Equal field by field (padding in termios is not compared); the message
// names every field that differs.
testing::AssertionResult same_state(const TermState& a, const TermState& b);

// Whether process `pid` runs (it exists and is not a zombie).
bool process_alive(pid_t pid);

// Backslash escapes for control and non-ASCII bytes, for failure messages.
std::string escape(std::string_view bytes);

// Arguments as one line, for the names of parameterised cases.
std::string describe(const std::vector<std::string>& args);

class Session {
 public:
  explicit Session(Options options = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The options not yet used: tests may change them until start().
  Options& options() { return options_; }

  // Forks and execs the program. Tests may prepare files and the terminal first.
  void start();

  // Writes bytes to the terminal as if typed.
  void type(std::string_view bytes);

  // Waits until `needle` shows up in the output after the read position and
  // moves the position past it.
  testing::AssertionResult expect(std::string_view needle, milliseconds deadline = kDeadline);

  // The output from the read position through `needle`, moving the position
  // past it; on timeout, everything after the position (so a comparison shows
  // what came instead) and the position moves to the end.
  std::string read_until(std::string_view needle, milliseconds deadline = kDeadline);

  // Types `keys` and waits a moment for `wanted`, again and again until it
  // comes: for states that change in their own time (a process ending).
  testing::AssertionResult retype_until(std::string_view keys, std::string_view wanted,
                                        milliseconds deadline = kDeadline);

  // Reads the program's output until `done()` holds (checked after each read)
  // or the deadline passes; whether it held.
  bool wait_until(const std::function<bool()>& done, milliseconds deadline = kDeadline);

  // As wait_until, but looking again at once, without waiting for output:
  // for keys that must be typed in the moment a state changes.
  bool watch_until(const std::function<bool()>& done, milliseconds deadline = kDeadline);

  // Everything the program has written to the terminal so far.
  const std::string& output();
  // The output after the read position (without moving it).
  std::string unread();
  // Standard error when it goes to a pipe, standard output in no_terminal mode.
  const std::string& stderr_text() const { return err_; }
  const std::string& stdout_text() const { return out_; }

  void signal(int sig);
  // Closes the terminal's master side, as a dropped connection does; the
  // terminal cannot be read or typed on afterwards.
  void hang_up();

  // Waits for the program to end and collects all it wrote. Returns the exit
  // code, 128 + the signal when a signal ended it, or -1 on timeout.
  int wait_exit(milliseconds deadline = kDeadline);
  bool running() const { return pid_ > 0 && !status_; }
  pid_t pid() const { return pid_; }
  // A child of the program (a session's program behind its first attach
  // command, a shell's job), or -1 when it has none.
  pid_t child() const;

  // Waits until the program has taken the terminal (echo off): keys typed
  // before that would be echoed by the terminal itself.
  testing::AssertionResult expect_taken(milliseconds deadline = kDeadline);

  // The terminal's state now (the harness keeps the slave open for this).
  TermState tty_state() const;
  // The terminal's foreground process group, as its master side sees it.
  pid_t foreground_group() const;
  void set_tty_state(const TermState& state);
  // A new window size; the kernel tells the program with SIGWINCH.
  void resize(unsigned short rows, unsigned short cols);

  // Waits until no process started by this session is alive any more.
  testing::AssertionResult expect_no_processes_left(milliseconds deadline = kDeadline);

  // The terminal device the program runs on ("/dev/pts/N"), and the
  // session's own XDG_RUNTIME_DIR.
  std::string terminal_name() const;
  const std::string& runtime_dir() const { return run_; }

  // Waits until the terminal takes no more output (control-S typed under flow
  // control), probing with NUL bytes, which show in the output until then.
  testing::AssertionResult expect_output_stopped(milliseconds deadline = kDeadline);

  const std::string& home() const { return home_; }
  const std::string& dir() const { return dir_; }  // the working directory
  const std::string& run_dir() const { return run_; }  // its XDG_RUNTIME_DIR
  std::string path(std::string_view name) const;   // a file in the working directory
  std::string read_file(std::string_view name) const;  // "" when it does not exist
  bool file_exists(std::string_view name) const;
  void write_file(std::string_view name, std::string_view text, unsigned mode = 0644) const;
  void make_fifo(std::string_view name) const;
  // Waits until a file in the working directory exists.
  testing::AssertionResult expect_file(std::string_view name, milliseconds deadline = kDeadline);

 private:
  // Reads whatever the program writes until `until` or until something came
  // (or, with `to_type`, until the terminal takes typed bytes again).
  void pump(std::chrono::steady_clock::time_point until, bool to_type = false);
  void reap_children();
  std::vector<pid_t> descendants() const;
  void drain_terminal();
  std::vector<std::string> environment() const;

  Options options_;
  std::string root_, home_, dir_, run_;
  int master_ = -1, slave_ = -1;
  int err_read_ = -1, out_read_ = -1, in_write_ = -1, pidfd_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;  // raw wait status once reaped
  std::string output_, err_, out_;
  size_t cursor_ = 0;
};

}  // namespace e2e
