// Measures how a terminal multiplexer carries output and keystrokes: vorn (plain
// and in UW mode, decoded by a UW terminal) beside a shell straight on a
// pseudo-terminal, tmux, GNU screen and dtach, each run on a pseudo-terminal this
// program owns and reads as fast as it can.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/flood.h"
#include "bench/history.h"
#include "bench/processes.h"
#include "bench/report.h"
#include "bench/setup.h"
#include "bench/switches.h"
#include "bench/turns.h"
#include "bench/upgrade.h"

namespace bench {

// Reads the options, prepares a workspace, starts the chosen contenders, measures them and prints
// the reports. A signal only sets this flag; live() and the waiting loops look at it, so an
// interrupted run still goes through finish, the reports and the cleanup. main owns the entries,
// and the turns work on them in place.
volatile sig_atomic_t interrupted = 0;

namespace {

void usage() {
  std::fprintf(stderr,
               "usage: vorn_bench [--mb N] [--paste-mb N] [--keys N] [--runs N] [--only NAME[,NAME...]] [--vorn PATH]\n"
               "                  [--before PATH]\n"
               "  names: direct vorn vorn-nohist vorn-session vorn-uw tmux screen dtach floods switches\n");
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    size_t eq = arg.find('=');
    // Takes both "--mb=20" and "--mb 20". The value is copied out before resize cuts the argument
    // down to its name.
    if (eq != std::string::npos) value = arg.substr(eq + 1), arg.resize(eq);
    else if (i + 1 < argc) value = argv[++i];
    else return std::nullopt;
    char* end;
    long number = std::strtol(value.c_str(), &end, 10);
    // The whole value must be a positive number: "20x", "0" and an empty value are not. A number
    // option with such a value matches no branch below and ends in the usage text.
    bool numeric = !value.empty() && !*end && number > 0;
    if (arg == "--mb" && numeric) options.mb = number;
    else if (arg == "--paste-mb" && numeric) options.paste_mb = number;
    else if (arg == "--keys" && numeric) options.keys = static_cast<int>(number);
    else if (arg == "--runs" && numeric) options.runs = static_cast<int>(number);
    else if (arg == "--vorn") options.vorn = value;
    else if (arg == "--before") options.before = value;
    else if (arg == "--only") {
      std::istringstream names(value);
      // Names are not compared with a list here, so an unknown one selects nothing. An empty value
      // leaves the set empty, which means everything.
      for (std::string name; std::getline(names, name, ',');) options.only.insert(name);
    } else return std::nullopt;
  }
  return options;
}

// Setting a sig_atomic_t is one of the few things a signal handler may do.
void on_signal(int) { interrupted = 1; }

}  // namespace
}  // namespace bench

using namespace bench;

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    usage();
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;  // no SA_RESTART: a wait in poll returns at once
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  // A write to a pipe whose reader has ended then returns an error instead of ending the benchmark
  // before its cleanup.
  signal(SIGPIPE, SIG_IGN);

  Workspace work;
  std::string error = make_workspace(work, *options);
  std::vector<Result> results;
  if (error.empty()) {
    std::printf("vorn_bench: %ld MB file, %dx%d pseudo-terminals, %d cat run(s), %d keystrokes\n", options->mb, kCols,
                kRows, options->runs, options->keys);
    std::vector<std::unique_ptr<Entry>> entries;
    for (const auto& contender : contenders(work, *options)) {
      if (!options->only.empty() && !options->only.count(contender.name)) continue;
      entries.push_back(std::make_unique<Entry>());
      entries.back()->contender = contender;
      entries.back()->result.name = contender.name;
      // All tags share the start work.tag and a dot, which the last kill_tagged uses to reach all
      // contenders at once.
      entries.back()->tag = work.tag + "." + contender.name;
      // After an interruption the entry is still in the list, so finish marks it and the reports
      // can name it.
      if (!interrupted) start(*entries.back(), work, options->runs);
    }
    measure(entries, work, *options);
    FullHistories full;
    if (!interrupted && (options->only.empty() || options->only.count("vorn")))
      full = measure_full_histories(work, *options);
    SwitchCost switches;
    if (!interrupted && (options->only.empty() || options->only.count("switches")))
      switches = measure_switches(work, *options);
    UpgradeCost upgrades;
    if (!interrupted && (options->only.empty() || options->only.count("upgrades")))
      upgrades = measure_upgrades(work, *options);
    std::vector<FloodRow> floods;
    if (!interrupted && (options->only.empty() || options->only.count("floods")))
      floods = measure_floods(work, *options);
    // Runs before anything is printed, because finish may still add a failure or a note, and the
    // copy is taken after that.
    for (auto& entry : entries) {
      finish(*entry, work);
      results.push_back(entry->result);
    }
    print_throughput(results, work, *options);
    print_echo(results, *options);
    print_paste(results, *options);
    print_goals(results, work);
    print_before_goals(results, *options);
    print_uw_goals(results, work);
    print_attach(results, *options);
    print_session_goals(results);
    print_history_goals(results, full);
    print_floods(floods, *options);
    if (options->only.empty() || options->only.count("switches")) print_switches(switches);
    if (options->only.empty() || options->only.count("upgrades")) print_upgrades(upgrades);
  }
  // Processes go before the directory they may still write to. An empty tag would leave just "."
  // to search for, hence the check.
  if (!work.tag.empty()) kill_tagged(work.tag + ".");
  // With an error_code remove_all reports a failure there instead of throwing.
  std::error_code ignored;
  if (!work.dir.empty()) std::filesystem::remove_all(work.dir, ignored);
  if (!error.empty()) {
    std::fprintf(stderr, "vorn_bench: %s\n", error.c_str());
    return 1;
  }
  // 130 is the shell's convention for an end by SIGINT, 128 + 2; it is returned here for any of
  // the three signals.
  return interrupted ? 130 : 0;
}
