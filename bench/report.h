// The report: each measurement as a table beside direct, and vorn's goals
// marked met or not.
#pragma once

#include <vector>

#include "bench/bench.h"

namespace bench {

void print_throughput(const std::vector<Result>& results, const Workspace& work, const Options& options);
void print_echo(const std::vector<Result>& results, const Options& options);
void print_paste(const std::vector<Result>& results, const Options& options);
void print_attach(const std::vector<Result>& results, const Options& options);
void print_goals(const std::vector<Result>& results, const Workspace& work);
void print_uw_goals(const std::vector<Result>& results, const Workspace& work);
void print_session_goals(const std::vector<Result>& results);
// With --before: this vorn's paste and cat against the one before, in the same turns.
void print_before_goals(const std::vector<Result>& results, const Options& options);

}  // namespace bench
