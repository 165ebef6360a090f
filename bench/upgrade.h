// What an upgrade costs: a session of eight processes with full histories
// moved to the same program again and again, each `vorn upgrade` timed from
// its start to its answer.
#pragma once

#include <string>
#include <vector>

#include "bench/bench.h"

namespace bench {

struct UpgradeCost {
  std::string failure;          // empty when measured
  std::vector<double> seconds;  // each upgrade, start to exit
};

UpgradeCost measure_upgrades(const Workspace& work, const Options& options);

// Median and slowest beside the goal (100 ms), met or not.
void print_upgrades(const UpgradeCost& cost);

}  // namespace bench
