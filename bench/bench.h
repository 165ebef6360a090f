// What every file of the benchmark shares: its clock and sizes, the flag a
// signal sets to stop it, the options, the workspace, the contenders and the
// figures measured.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#ifndef VORN_BINARY
#define VORN_BINARY "vorn"
#endif

namespace bench {

using Clock = std::chrono::steady_clock;

constexpr unsigned short kRows = 24;
constexpr unsigned short kCols = 80;
// Every line of the file: an 8-digit number, a space, this text, a line feed. The
// text has no spaces and no repeated neighbours, so a multiplexer that redraws the
// screen has nothing to compress in it and draws each line it shows in one piece.
constexpr std::string_view kFiller = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kLineBytes = 8 + 1 + kFiller.size() + 1;
// Keys typed on one line before it is erased with the kill character (control-U),
// so the echo test never scrolls the screen.
constexpr int kKeysPerLine = 60;

// Set by SIGINT, SIGTERM and SIGHUP: every wait ends and the run winds down.
extern volatile sig_atomic_t interrupted;

struct Options {
  long mb = 50;
  long paste_mb = 10;
  int keys = 2000;
  int runs = 3;
  std::set<std::string> only;
  std::string vorn = VORN_BINARY;
  std::string before;  // a vorn to measure beside it as vorn-before, or empty
};

// The temporary directory that holds everything one run creates.
struct Workspace {
  std::string dir;   // removed at the end, whatever happened
  std::string file;  // the numbered lines that cat prints
  std::string paste;  // numbered lines, each ended by a carriage return as a terminal pastes them
  long lines = 0;
  // Begins the variable put in each contender's environment (followed by "." and
  // its name), so that the processes it leaves running can be found and ended.
  std::string tag;
  std::vector<std::string> env;
};

struct Contender {
  std::string name;
  std::vector<std::string> argv;  // started on the benchmark's pseudo-terminal
  std::vector<std::string> quit;  // takes its server down at the end; may be empty
  // Multiplexers that keep their shells without a terminal: how the terminal is
  // let go (keys typed on it, else a command run, else a SIGTERM to the client)
  // and the command that attaches a new one. Empty attach: not measured.
  std::string detach_keys;
  std::vector<std::string> detach;
  std::vector<std::string> attach;
};

struct Delivery {
  long in_order = 0;  // lines 1..in_order arrived in this order
  long distinct = 0;  // different line numbers seen anywhere in the output
  bool exact = false;  // the output is cat's, byte for byte: nothing lost, nothing added
};

// The figures of one contender; a missing one is printed as "failed".
struct Result {
  std::string name;
  std::string failure;  // why the contender could not be measured; empty if it was
  std::optional<double> cat_seconds;  // median over the runs
  Delivery delivery;                  // of the worst run
  std::optional<double> cpu_seconds;  // per run, of the multiplexer's own processes
  std::optional<double> calls_per_mib;  // system calls of the same processes, per MiB of cat
  std::string calls_note;               // why they were not counted
  std::optional<long> peak_rss_kb;    // VmHWM, summed over the same processes
  std::optional<double> echo_median_us, echo_p99_us;
  std::optional<double> paste_seconds;  // median over the runs
  std::optional<double> paste_cpu_seconds;  // per run, of the multiplexer's own processes
  bool paste_exact = false;            // the file got the paste byte for byte, every run
  std::optional<double> attach_median_ms, attach_max_ms;  // attach to its first byte
  std::string note;  // how vorn ended, when not cleanly
};

}  // namespace bench
