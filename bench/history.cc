// Kept output's cost.
#include "bench/history.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bench/helpers.h"
#include "bench/processes.h"
#include "bench/session.h"

namespace bench {

namespace {

using namespace std::chrono_literals;

// Puts a price on keeping history in two ways. measure_full_histories starts one vorn with eight
// processes, has each print more than the threshold, and polls the history files on disk until all
// eight count as full before reading the peak memory. print_history_goals then sets that figure
// beside a comparison of two contenders measured elsewhere, vorn and its twin without history. The
// session must be read throughout the wait, and the peak must be taken before vorn is stopped.
constexpr int kProcesses = kFullHistories;
constexpr uint64_t kHistoryBytes = uint64_t{2} << 20;  // the default
// 3 MiB printed against a 2 MiB threshold leaves 1 MiB to spare.
constexpr long kPrintedBytes = 3L << 20;               // each process prints more


// A contender that failed counts as absent. The pointer goes into the caller's vector, so it is
// good only while that vector is unchanged.
const Result* find(const std::vector<Result>& results, const std::string& name) {
  for (const auto& r : results)
    if (r.name == name && r.failure.empty()) return &r;
  return nullptr;
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

}  // namespace

// The second word of a history file's header counts the bytes written.
int full_history_files(const std::string& run_dir) {
  int full = 0;
  // With an error code, opening a directory that does not exist yet gives an empty loop instead of
  // an exception, so polling can begin before vorn has created anything.
  std::error_code ec;
  for (const auto& table : std::filesystem::directory_iterator(run_dir + "/vorn", ec)) {
    if (table.path().filename().string().rfind("job-", 0) != 0) continue;
    for (const auto& file : std::filesystem::directory_iterator(table.path(), ec)) {
      if (file.path().filename().string().rfind("history.", 0) != 0) continue;
      std::ifstream in(file.path(), std::ios::binary);
      uint64_t header[2] = {};
      // A file still shorter than the 16-byte header fails the read and is not counted.
      if (in.read(reinterpret_cast<char*>(header), sizeof header) && header[1] >= kHistoryBytes) ++full;
    }
  }
  return full;
}

void add_history_fillers(std::vector<std::string>& argv, const Workspace& work) {
  const std::string print = print_lines_command(work, kPrintedBytes);
  for (int i = 0; i < kProcesses; ++i) argv.push_back("--stuff-string=" + print);
}

FullHistories measure_full_histories(const Workspace& work, const Options& options) {
  FullHistories full;
  std::vector<std::string> argv = {options.vorn, "--default-output-flag=o",
                                   "--start-process=a,b,c,d,e,f,g,h", "--begin-prompt=<",
                                   "--end-prompt=> "};
  add_history_fillers(argv, work);
  std::string tag = work.tag + ".full-histories";
  auto env = work.env;
  // The tag in the environment is what kill_tagged looks for at the end.
  env.push_back(tag);
  std::fprintf(stderr, "full histories: starting vorn with %d processes\n", kProcesses);
  Session session;
  session.reserve(size_t{16} << 20);
  full.failure = session.start(argv, env);
  if (!full.failure.empty()) return full;
  auto start = Clock::now();
  auto deadline = start + 120s;
  const std::string run_dir = work.dir + "/run";
  while (full_history_files(run_dir) < kProcesses && Clock::now() < deadline && !interrupted) {
    // The awaited text is not in the printed lines, so the 50 ms limit sets the pace of the
    // polling.
    session.wait_for("\x01never\x01", Clock::now() + 50ms);  // keeps the screen read
    session.discard();
  }
  full.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The loop also ends at the deadline or on a signal, so the files are counted once more to tell
  // success from those. The peak is read here because the process must still be alive for it.
  if (full_history_files(run_dir) < kProcesses)
    full.failure = "not every history was full within 120 s";
  else
    full.peak_rss_kb = peak_rss_kb_of(session.pid());
  session.stop(true);
  // Comes after stop, which reaps our own child; this ends whatever else still carries the tag.
  kill_tagged(tag);
  return full;
}

void print_history_goals(const std::vector<Result>& results, const FullHistories& full) {
  const Result* on = find(results, "vorn");
  const Result* off = find(results, kNoHistory);
  // No contender of either name and neither a failure nor a peak means there is nothing to report,
  // so even the heading is left out.
  if (!on && !off && full.failure.empty() && !full.peak_rss_kb) return;
  std::printf("\nKept output (--history, default 2M) beside --history=0\n");
  if (on && off) {
    // Without history at 2.000 s, up to 2.200 s with it is met.
    if (on->cat_seconds && off->cat_seconds)
      std::printf("  cat with history within 1.10x of without: %.3f s vs %.3f s, %.3fx: %s\n",
                  *on->cat_seconds, *off->cat_seconds, *on->cat_seconds / *off->cat_seconds,
                  verdict(*on->cat_seconds <= 1.10 * *off->cat_seconds));
    if (on->paste_seconds && off->paste_seconds)
      std::printf("  paste unchanged (within 5%%): %.3f s vs %.3f s, %.3fx: %s\n", *on->paste_seconds,
                  *off->paste_seconds, *on->paste_seconds / *off->paste_seconds,
                  verdict(*on->paste_seconds <= 1.05 * *off->paste_seconds));
    if (on->echo_median_us && off->echo_median_us)
      std::printf("  echo median unchanged (within 5%%): %.1f vs %.1f us, %.3fx: %s\n",
                  *on->echo_median_us, *off->echo_median_us, *on->echo_median_us / *off->echo_median_us,
                  verdict(*on->echo_median_us <= 1.05 * *off->echo_median_us));
    if (on->echo_p99_us && off->echo_p99_us)
      std::printf("  echo p99 (for information): %.1f vs %.1f us, %.3fx\n", *on->echo_p99_us,
                  *off->echo_p99_us, *on->echo_p99_us / *off->echo_p99_us);
  } else {
    std::printf("  cat, paste and echo: need both vorn and %s\n", kNoHistory);
  }
  if (const Result* dtach = find(results, "dtach"); on && dtach && on->cat_seconds && dtach->cat_seconds)
    std::printf("  cat with history no slower than dtach: %.3f s vs %.3f s: %s\n", *on->cat_seconds,
                *dtach->cat_seconds, verdict(*on->cat_seconds <= *dtach->cat_seconds));
  // The peak is in kB and 2560 is 2.5 x 1024: a peak of 2304 prints as 2.25 MB and is met.
  if (!full.failure.empty())
    std::printf("  peak RSS with %d full histories: failed: %s\n", kProcesses, full.failure.c_str());
  else if (full.peak_rss_kb)
    std::printf("  peak RSS with %d processes, each history full (%.1f s to fill): %.2f MB,"
                " at most 2.5 MB: %s\n",
                kProcesses, full.seconds, *full.peak_rss_kb / 1024.0, verdict(*full.peak_rss_kb <= 2560));
}

}  // namespace bench
