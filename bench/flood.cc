// The current process under load. The runs take turns, and while one is
// measured the others are stopped.
#include "bench/flood.h"

#include <signal.h>

#include <cstdio>
#include <memory>

#include "bench/helpers.h"
#include "bench/measurements.h"
#include "bench/processes.h"
#include "bench/session.h"

namespace bench {

namespace {

using namespace std::chrono_literals;

// Starts up to three vorn sessions under separate tags, one quiet and two with floods, and parks
// each with SIGSTOP after its start. Each round then wakes one session at a time, first for the
// echo rounds and afterwards for the cat rounds, and the samples gather in that session's Run. A
// failure text in the row takes a Run out of later turns without ending the others. At the end the
// samples become rows, and the table sets each row against the first, which must therefore be the
// quiet one.
constexpr int kFloods = 7;
const char* const kFlood = "while :; do yes | head -c 200M; done";

struct Run {
  FloodRow row;
  std::string tag;
  Session session;
  int counter = 0;
  std::vector<double> echo, cat;
  double cpu = 0;
  // Asked before each turn and again before the figures are computed, so a failed or interrupted
  // run is neither driven further nor averaged over missing samples.
  bool live() const { return row.failure.empty() && !interrupted; }
};

// The background processes B to H, then A, current, at its prompt.
std::vector<std::string> argv_of(const Options& options, bool floods, bool run_on) {
  std::vector<std::string> argv = {options.vorn, "--start-process=b,c,d,e,f,g,h,a",
                                   "--begin-prompt=<", "--end-prompt=> "};
  if (run_on) argv.push_back("--run-on");
  else argv.push_back("--default-output-flag=o");
  // Seven strings for eight names: the last name, a, gets none and so stays free for the
  // measurements.
  for (int i = 0; floods && i < kFloods; ++i) argv.push_back(std::string("--stuff-string=") + kFlood);
  return argv;
}

void start(Run& run, const Workspace& work, const Options& options, bool floods, bool run_on) {
  auto env = work.env;
  env.push_back(run.tag);
  run.session.reserve(size_t{1} << 20);
  run.row.failure = run.session.start(argv_of(options, floods, run_on), env);
  if (run.live()) run.row.failure = wait_until_ready(run.session, run.counter);
}

void echo_turn(Run& run, int keys, bool first) {
  auto micros = echo_latencies(run.session, keys, first);
  if (!micros) {
    run.row.failure = interrupted ? "interrupted" : "no echo within 3 s";
    return;
  }
  // Samples of all rounds are pooled, so the median and p99 are taken over every key and not over
  // per-round figures.
  run.echo.insert(run.echo.end(), micros->begin(), micros->end());
  run.session.discard();
}

void cat_turn(Run& run, const Workspace& work, int round, double timeout_s) {
  double cpu_before = cpu_seconds_of(run.session.pid());
  auto seconds = time_cat(run.session, work, round, timeout_s);
  if (!seconds) {
    run.row.failure = interrupted ? "interrupted" : "cat did not finish in time";
    return;
  }
  // Only the CPU time spent inside this turn is added. The sum is divided by the number of runs at
  // the end, which is right because a run that missed a round is no longer live.
  run.cpu += cpu_seconds_of(run.session.pid()) - cpu_before;
  run.cat.push_back(*seconds);
  // Must come before discard(), since time_cat leaves the output in the screen. Once one round is
  // inexact the && keeps the flag false and skips the later scans.
  run.row.exact = run.row.exact && count_lines(run.session.screen(), work.lines, marker_of(round)).exact;
  run.session.discard();
  if (!sync(run.session, run.counter, 30s)) run.row.failure = "no prompt after cat";
}

// Only the run whose turn it is may run: the others are stopped, so that
// their floods take no time from the one being measured.
void only(std::vector<std::unique_ptr<Run>>& runs, const Run& turn) {
  for (auto& run : runs) {
    // The turn is recognised by its address, which stays fixed because the vector holds pointers.
    int sig = run.get() == &turn ? SIGCONT : SIGSTOP;
    // The added NUL matches the end of the environment entry, so a tag ending in 1 could not also
    // match one ending in 10.
    for (pid_t pid : tagged_processes(run->tag + '\0')) kill(pid, sig);
  }
}

std::string ratio(const std::optional<double>& value, const std::optional<double>& base) {
  if (!value || !base || *base <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", *value / *base);
  return text;
}

}  // namespace

std::vector<FloodRow> measure_floods(const Workspace& work, const Options& options) {
  std::vector<std::unique_ptr<Run>> runs;
  struct Kind {
    const char* name;
    bool floods, run_on;
  };
  // The order matters to print_floods: the first row is the baseline and the second is the one
  // judged against the goals.
  for (Kind kind : {Kind{"quiet", false, true}, Kind{"run-on floods", true, true},
                    Kind{"discard floods", true, false}}) {
    if (interrupted) break;
    runs.push_back(std::make_unique<Run>());
    Run& run = *runs.back();
    run.row.name = kind.name;
    run.tag = work.tag + ".flood" + std::to_string(runs.size());
    std::fprintf(stderr, "floods: starting \"%s\"\n", kind.name);
    start(run, work, options, kind.floods, kind.run_on);
    // Started one at a time, each with the machine to itself.
    for (pid_t pid : tagged_processes(run.tag + '\0')) kill(pid, SIGSTOP);
  }
  for (int round = 1; round <= options.runs; ++round) {
    // The last round takes the remainder, so no key is lost: 2000 keys in 3 rounds are 666, 666
    // and 668.
    int keys = options.keys / options.runs + (round == options.runs ? options.keys % options.runs : 0);
    std::fprintf(stderr, "floods: echo, round %d of %d\n", round, options.runs);
    for (auto& run : runs) {
      only(runs, *run);
      // Only the first round has the uncounted warm-up line.
      if (run->live()) echo_turn(*run, keys, round == 1);
    }
  }
  // Grows with the file: the default 50 MB allows 30 + 150 = 180 s for each cat.
  double timeout_s = 30 + 3.0 * options.mb;
  for (int round = 1; round <= options.runs; ++round) {
    std::fprintf(stderr, "floods: cat, round %d of %d\n", round, options.runs);
    for (auto& run : runs) {
      only(runs, *run);
      if (run->live()) cat_turn(*run, work, round, timeout_s);
    }
  }
  std::vector<FloodRow> rows;
  for (auto& run : runs) {
    // A stopped process acts on no signal but SIGKILL until it is continued, so all are woken
    // before the session is asked to end.
    for (pid_t pid : tagged_processes(run->tag + '\0')) kill(pid, SIGCONT);
    if (run->live()) {
      run->row.cat_seconds = median(run->cat);
      run->row.echo_median_us = median(run->echo);
      // Nearest rank: of 2000 sorted samples this is the 1980th.
      run->row.echo_p99_us = percentile(run->echo, 0.99);
      run->row.cpu_seconds = run->cpu / options.runs;
    }
    run->session.stop(false);
    kill_tagged(run->tag + '\0');
    rows.push_back(run->row);
  }
  return rows;
}

void print_floods(const std::vector<FloodRow>& rows, const Options& options) {
  if (rows.empty()) return;
  std::printf("\nThe current process while %d others flood (%s), vorn --run-on;\n"
              "cat of %ld MB and keystroke echo in the current one\n",
              kFloods, kFlood, options.mb);
  std::printf("  %-16s %8s %7s %6s %10s %10s %7s %9s\n", "run", "cat s", "ratio", "exact", "echo med",
              "echo p99", "ratio", "CPU s");
  const FloodRow& quiet = rows.front();
  for (const FloodRow& r : rows) {
    if (!r.failure.empty()) {
      std::printf("  %-16s failed: %s\n", r.name.c_str(), r.failure.c_str());
      continue;
    }
    std::printf("  %-16s %8.3f %7s %6s %8.1fus %8.1fus %7s %9.3f\n", r.name.c_str(), *r.cat_seconds,
                ratio(r.cat_seconds, quiet.cat_seconds).c_str(), r.exact ? "yes" : "NO", *r.echo_median_us,
                *r.echo_p99_us, ratio(r.echo_p99_us, quiet.echo_p99_us).c_str(), *r.cpu_seconds);
  }
  // The goals need both the quiet run and the run-on floods. The discard run, third in the table,
  // is for reference and has no verdict.
  if (rows.size() < 2 || !quiet.failure.empty() || !rows[1].failure.empty()) return;
  const FloodRow& flood = rows[1];
  auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  std::printf("  cat under the floods within 1.5x of quiet: %s\n",
              verdict(*flood.cat_seconds <= 1.5 * *quiet.cat_seconds));
  std::printf("  echo p99 under the floods within 2x of quiet: %s\n",
              verdict(*flood.echo_p99_us <= 2.0 * *quiet.echo_p99_us));
  std::printf("  cat delivered byte for byte under the floods: %s\n", verdict(flood.exact));
}

}  // namespace bench
