// What an upgrade costs; see upgrade.h.
#include "bench/upgrade.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "bench/helpers.h"
#include "bench/history.h"
#include "bench/processes.h"
#include "bench/session.h"

namespace bench {

namespace {

using namespace std::chrono_literals;

// Times repeated upgrades of one running session whose histories are full, and prints the outcome
// beside a goal. measure_upgrades starts the session, waits for the history files, then lets
// run_upgrade start the command and gather its answer. The first failure ends the series. The
// count comes from kFullHistories, but the eight letters in --start-process and the expected
// answer spell it out, so all three must change together.
constexpr int kProcesses = kFullHistories;
constexpr int kUpgrades = 10;
constexpr double kGoalSeconds = 0.100;

// `vorn upgrade bench`: 0 once it has ended within 30 s, with what it printed.
int run_upgrade(const Options& options, std::vector<std::string> env, std::string* out) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return -1;
  std::vector<std::string> argv = {options.vorn, "upgrade", "bench"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], 1);
    // Errors go into the same pipe, so they end up in the failure text.
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    execve(args[0], args.data(), envp.data());
    // _exit leaves the stdio buffers copied from the parent unflushed; otherwise their text would
    // be printed twice.
    _exit(127);
  }
  // While the parent held this end open, read would never report the end of the output.
  close(pipe_fds[1]);
  char chunk[512];
  // Reading to the end comes before reaping, so a child with much to print cannot block on a full
  // pipe.
  for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) out->append(chunk, static_cast<size_t>(n));
  close(pipe_fds[0]);
  return pid > 0 && reap_before(pid, Clock::now() + 30s) ? 0 : -1;
}

}  // namespace

UpgradeCost measure_upgrades(const Workspace& work, const Options& options) {
  UpgradeCost cost;
  std::vector<std::string> argv = {options.vorn, "--session=bench", "--default-output-flag=o",
                                   "--start-process=a,b,c,d,e,f,g,h"};
  add_history_fillers(argv, work);
  std::string tag = work.tag + ".upgrades";
  auto env = work.env;
  env.push_back(tag);
  std::fprintf(stderr, "upgrades: a session of %d processes with full histories\n", kProcesses);
  Session session;
  cost.failure = session.start(argv, env);
  if (!cost.failure.empty()) return cost;
  auto deadline = Clock::now() + 120s;
  while (full_history_files(work.dir + "/run") < kProcesses && Clock::now() < deadline && !interrupted) {
    // The text is not expected to appear: the wait serves as a 50 ms pause between looks at the
    // files.
    session.wait_for("\x01never\x01", Clock::now() + 50ms);
    session.discard();
  }
  if (full_history_files(work.dir + "/run") < kProcesses) cost.failure = "the histories did not fill within 120 s";
  for (int i = 0; i < kUpgrades && cost.failure.empty() && !interrupted; ++i) {
    std::string out;
    auto start = Clock::now();
    int status = run_upgrade(options, env, &out);
    cost.seconds.push_back(seconds_between(start, Clock::now()));
    // The answer must match to the byte; a program that could not be executed prints nothing and
    // so fails here.
    if (status != 0 || out != "bench: 5.2 -> 5.2, 8 processes kept\n")
      cost.failure = "upgrade " + std::to_string(i + 1) + " said: " + out;
    session.discard();
  }
  session.stop(true);
  kill_tagged(tag);
  return cost;
}

void print_upgrades(const UpgradeCost& cost) {
  std::printf("\nUpgrade (vorn upgrade, %d processes, full histories)\n", kProcesses);
  if (!cost.failure.empty()) {
    std::printf("  failed: %s\n", cost.failure.c_str());
    return;
  }
  // Empty after an interruption before the first upgrade; max_element below needs at least one
  // value.
  if (cost.seconds.empty()) return;
  double slowest = *std::max_element(cost.seconds.begin(), cost.seconds.end());
  // The slowest upgrade decides, not the median: a single one of 120 ms misses the goal.
  std::printf("  %zu upgrades: median %.1f ms, slowest %.1f ms; at most %.0f ms: %s\n",
              cost.seconds.size(), median(cost.seconds) * 1000, slowest * 1000, kGoalSeconds * 1000,
              slowest <= kGoalSeconds ? "met" : "NOT met");
}

}  // namespace bench
