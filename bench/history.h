// Kept output's cost: vorn with its history on (the default) beside the same
// binary with --history=0 in the same turns, and the peak memory of a vorn
// whose eight processes have full histories.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace bench {

// The contender that keeps no history, measured beside "vorn".
inline constexpr const char* kNoHistory = "vorn-nohist";

// The processes whose histories are filled, and what fills them: arguments
// that type, into each, a command printing more than its history keeps.
inline constexpr int kFullHistories = 8;
void add_history_fillers(std::vector<std::string>& argv, const Workspace& work);

struct FullHistories {
  std::string failure;             // empty when measured
  std::optional<long> peak_rss_kb;  // VmHWM of the vorn process
  double seconds = 0;               // until every history was full
};

// Starts vorn with eight processes in discard mode, each printing more than
// its history keeps, waits until every history is full and reads vorn's peak
// resident set.
FullHistories measure_full_histories(const Workspace& work, const Options& options);

// How many history files under the runtime directory `run_dir` have kept
// their full default size.
int full_history_files(const std::string& run_dir);

// The goals of kept output, each marked met or not.
void print_history_goals(const std::vector<Result>& results, const FullHistories& full);

}  // namespace bench
