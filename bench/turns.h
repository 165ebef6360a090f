// The contenders under measurement, taking turns: started, measured round by
// round, and ended with everything they started.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/session.h"

namespace bench {

// A contender under measurement. All of them stay up for the whole run and take
// turns, so that a change in the machine's load falls on each of them alike.
struct Entry {
  Contender contender;
  std::string tag;  // in this contender's environment alone
  Session session;
  int counter = 0;  // numbers its shell's sync probes
  Result result;
  std::vector<double> echo_micros, cat_seconds, paste_seconds;
  double cpu_seconds = 0;  // over all its cat runs
  double paste_cpu_seconds = 0;  // over all its paste runs
  long long calls = 0;  // system calls of its own processes over its counted cat runs
  int counted_runs = 0;
  bool all_exact = true;
  bool all_pasted_exact = true;
  bool live() const { return result.failure.empty() && !interrupted; }
};

// Starts the contender and waits for its shell; one that keeps its shells
// without a terminal is then detached and attached anew `attaches` times.
void start(Entry& entry, const Workspace& work, int attaches);

// Runs the turns: first the keystrokes, split into one share per round, then the
// cat runs; the figures go into each entry's result.
void measure(std::vector<std::unique_ptr<Entry>>& entries, const Workspace& work, const Options& options);

// Ends the contender and everything it started; for vorn, notes whether it ended on
// its own and left nothing behind.
void finish(Entry& entry, const Workspace& work);

}  // namespace bench
