// A switch's cost: vorn with processes A and B on a 200x60 window; in each
// round A prints 4 KB of the numbered lines while B is current, and the time
// from the switch key to A's last line on the screen is taken.
#include "bench/switches.h"

#include <cstdio>
#include <thread>
#include <vector>

#include "bench/helpers.h"
#include "bench/processes.h"
#include "bench/session.h"

namespace bench {

namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 20;
constexpr int kAwayBytes = 4000;  // what A prints while away: its save area nearly full

// One variant's median milliseconds and bytes written per switch, or an error.
std::string time_switches(const Workspace& work, const Options& options, bool screens,
                          std::optional<double>* ms, double* bytes) {
  std::vector<std::string> argv = {options.vorn, "--start-process=b,a", "--begin-prompt=<",
                                   "--end-prompt=> "};
  if (screens) argv.push_back("--screens");
  std::string tag = work.tag + (screens ? ".switch-screens" : ".switch-release");
  auto env = work.env;
  env.push_back(tag);
  Session session;
  std::string error = session.start(argv, env);
  if (!error.empty()) return error;
  session.resize(60, 200);
  if (!session.wait_for("<A> ", Clock::now() + 10s)) return "no prompt in A";
  // A prints 4 KB and a numbered end line each time the file "go" appears.
  session.type("n=0; while :; do while [ ! -e " + work.dir + "/go ]; do sleep 0.01; done; rm " +
               work.dir + "/go; n=$((n+1)); head -c " + std::to_string(kAwayBytes) + " " +
               work.file + "; echo; echo end$n; done\r");
  std::vector<double> times, sizes;
  for (int round = 1; round <= kRounds && !interrupted; ++round) {
    session.type("\x1c" "b");
    if (!session.wait_for("[Switch to process Bb", Clock::now() + 5s)) return "no switch to B";
    session.type("touch " + work.dir + "/go\r");
    if (!session.wait_for("<B> ", Clock::now() + 5s)) return "B did not run touch";
    std::this_thread::sleep_for(300ms);  // A prints into its save area meanwhile
    session.discard();
    auto since = Clock::now();
    session.type("\x1c" "a");
    if (!session.wait_for("end" + std::to_string(round) + "\r\n", Clock::now() + 5s))
      return "A's last line not shown after the switch";
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - since).count());
    sizes.push_back(static_cast<double>(session.screen().size()));
  }
  session.stop(true);
  kill_tagged(tag);
  *ms = median(times);
  *bytes = median(sizes);
  return "";
}

}  // namespace

SwitchCost measure_switches(const Workspace& work, const Options& options) {
  SwitchCost cost;
  std::fprintf(stderr, "switches: %d rounds on 200x60, without and with --screens\n", kRounds);
  cost.failure = time_switches(work, options, false, &cost.release_ms, &cost.release_bytes);
  if (cost.failure.empty())
    cost.failure = time_switches(work, options, true, &cost.screens_ms, &cost.screens_bytes);
  return cost;
}

void print_switches(const SwitchCost& cost) {
  std::printf("\nSwitch back to a process that printed 4 KB while away, 200x60 window,"
              " median of %d\n", kRounds);
  if (!cost.failure.empty()) {
    std::printf("  failed: %s\n", cost.failure.c_str());
    return;
  }
  std::printf("  release of the save area: %.3f ms, %.0f bytes written\n", *cost.release_ms,
              cost.release_bytes);
  std::printf("  --screens, last screen drawn: %.3f ms, %.0f bytes written\n", *cost.screens_ms,
              cost.screens_bytes);
  // The drawing's bytes cost what the release's bytes cost, each.
  double per_byte = *cost.release_ms / (cost.release_bytes > 0 ? cost.release_bytes : 1);
  double allowed = *cost.release_ms + per_byte * cost.screens_bytes;
  std::printf("  at most the release plus the bytes drawn (%.3f ms): %s\n", allowed,
              *cost.screens_ms <= allowed ? "met" : "NOT met");
}

}  // namespace bench
