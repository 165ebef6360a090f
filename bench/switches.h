// A switch's cost on a 200x60 window: back to a process whose save area
// holds 4 KB, shown by releasing it, beside the same with --screens, which
// draws the process's last screen from its newest output instead.
#pragma once

#include <optional>
#include <string>

#include "bench/bench.h"

namespace bench {

struct SwitchCost {
  std::string failure;                   // empty when measured
  std::optional<double> release_ms;      // median, without --screens
  std::optional<double> screens_ms;      // median, with --screens
  double release_bytes = 0, screens_bytes = 0;  // median bytes a switch wrote
};

SwitchCost measure_switches(const Workspace& work, const Options& options);

// The figures and the goal, marked met or not.
void print_switches(const SwitchCost& cost);

}  // namespace bench
