// The current process under load: with --run-on, seven background processes
// flood their output while the current one runs cat of the file and takes
// keystrokes, beside the same run without the floods (and, for reference,
// the floods in discard mode without --run-on).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace bench {

struct FloodRow {
  std::string name;
  std::string failure;  // empty when measured
  std::optional<double> cat_seconds;  // median over the runs
  bool exact = true;                  // every run's cat arrived byte for byte
  std::optional<double> echo_median_us, echo_p99_us;
  std::optional<double> cpu_seconds;  // vorn's own, per cat run
};

// Measures the three runs in turns: keystrokes first, then the cat runs.
std::vector<FloodRow> measure_floods(const Workspace& work, const Options& options);

// The table and the goals, each marked met or not.
void print_floods(const std::vector<FloodRow>& rows, const Options& options);

}  // namespace bench
