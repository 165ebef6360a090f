// The report.

#include <cstdio>
#include <optional>
#include <string>

#include "bench/report.h"

namespace bench {

namespace {

// Turns the finished results into tables and lists of goals on standard output, and measures
// nothing itself. The tables give a row to a contender or the reason it failed, with ratios to the
// bare terminal run called direct. The goal sections compare vorn's variants with one another and
// with the other multiplexers, marking each goal met or not. Lookups through find hide failed
// contenders, so sections that must show a failure search for their own contender by name alone.
std::string ratio(std::optional<double> value, std::optional<double> base) {
  // A dash stands for a figure that is missing on either side, and for a base of zero, which could
  // not be divided by.
  if (!value || !base || *base <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", *value / *base);
  return text;
}

// Null means the contender either failed or was not run; a caller cannot tell which. The pointer
// goes into results and lives no longer than it.
const Result* find(const std::vector<Result>& results, const std::string& name) {
  for (const auto& r : results)
    if (r.name == name && r.failure.empty()) return &r;
  return nullptr;
}

}  // namespace

void print_throughput(const std::vector<Result>& results, const Workspace& work, const Options& options) {
  const Result* direct = find(results, "direct");
  std::printf("\nThroughput: cat of a %ld MB file (%ld lines), median of %d run%s\n", options.mb, work.lines,
              options.runs, options.runs == 1 ? "" : "s");
  std::printf("%-12s %9s %9s %6s %15s %17s %7s %10s %10s\n", "", "seconds", "x direct", "exact", "lines in order",
              "distinct lines", "CPU s", "peak RSS", "calls/MiB");
  for (const auto& r : results) {
    // The time of the cat decides whether there is a row: without it the other columns are dropped
    // and the failure text is printed.
    if (!r.cat_seconds) {
      std::printf("%-12s failed: %s\n", r.name.c_str(), r.failure.c_str());
      continue;
    }
    // The dashes stay wherever an optional figure was not obtained, so one missing measurement
    // does not cost the whole row.
    char cpu[16] = "-", rss[16] = "-", calls[24] = "-", order[32], distinct[32];
    if (r.calls_per_mib) std::snprintf(calls, sizeof calls, "%.0f", *r.calls_per_mib);
    if (r.cpu_seconds) std::snprintf(cpu, sizeof cpu, "%.2f", *r.cpu_seconds);
    if (r.peak_rss_kb) std::snprintf(rss, sizeof rss, "%.2f MB", *r.peak_rss_kb / 1024.0);
    std::snprintf(order, sizeof order, "%s%ld", r.delivery.in_order == work.lines ? "all " : "", r.delivery.in_order);
    // Lines drawn out of order still count here: 998 different ones out of 1000 show as "998
    // (99.8%)", however few were in order.
    std::snprintf(distinct, sizeof distinct, "%ld (%.1f%%)", r.delivery.distinct,
                  100.0 * r.delivery.distinct / work.lines);
    // If direct failed or was left out, the ratio column shows a dash. If it ran, its own row
    // shows 1.00x.
    std::printf("%-12s %9.3f %9s %6s %15s %17s %7s %10s %10s\n", r.name.c_str(), *r.cat_seconds,
                ratio(r.cat_seconds, direct ? direct->cat_seconds : std::nullopt).c_str(),
                r.delivery.exact ? "yes" : "no", order, distinct, cpu, rss, calls);
  }
  // The reasons follow the table because they are free text that would break its columns.
  for (const auto& r : results)
    if (!r.calls_note.empty()) std::printf("  %s: system calls not counted: %s\n", r.name.c_str(), r.calls_note.c_str());
}

void print_echo(const std::vector<Result>& results, const Options& options) {
  const Result* direct = find(results, "direct");
  std::printf("\nKeystroke echo: %d keys, one at a time, microseconds\n", options.keys);
  std::printf("%-12s %9s %9s %9s %9s\n", "", "median", "p99", "x direct", "p99 x");
  for (const auto& r : results) {
    // Only the median is tested, yet p99 is read as well: whoever fills a Result must set the two
    // together.
    if (!r.echo_median_us) {
      std::printf("%-12s failed: %s\n", r.name.c_str(), r.failure.c_str());
      continue;
    }
    // The ratios are of times, so higher is slower: 9 us against 6 us for direct shows as 1.50x.
    std::printf("%-12s %9.1f %9.1f %9s %9s\n", r.name.c_str(), *r.echo_median_us, *r.echo_p99_us,
                ratio(r.echo_median_us, direct ? direct->echo_median_us : std::nullopt).c_str(),
                ratio(r.echo_p99_us, direct ? direct->echo_p99_us : std::nullopt).c_str());
  }
}

void print_paste(const std::vector<Result>& results, const Options& options) {
  const Result* direct = find(results, "direct");
  std::printf("\nPaste: %ld MB typed into cat > file, median of %d run%s\n", options.paste_mb, options.runs,
              options.runs == 1 ? "" : "s");
  std::printf("%-12s %9s %9s %9s %6s %7s\n", "", "seconds", "MB/s", "x direct", "exact", "CPU s");
  for (const auto& r : results) {
    if (!r.paste_seconds) {
      // No paste time and no failure means the contender was not asked to paste, so it gets no row
      // at all.
      if (!r.failure.empty()) std::printf("%-12s failed: %s\n", r.name.c_str(), r.failure.c_str());
      continue;  // vorn-uw is not pasted into
    }
    char cpu[16] = "-";
    if (r.paste_cpu_seconds) std::snprintf(cpu, sizeof cpu, "%.2f", *r.paste_cpu_seconds);
    // The rate is the size asked for over the median time: 10 MB in 0.5 s is 20.0 MB/s. The next
    // column is a ratio of times, so there a higher number is worse.
    std::printf("%-12s %9.3f %9.1f %9s %6s %7s\n", r.name.c_str(), *r.paste_seconds, options.paste_mb / *r.paste_seconds,
                ratio(r.paste_seconds, direct ? direct->paste_seconds : std::nullopt).c_str(),
                r.paste_exact ? "yes" : "no", cpu);
  }
}

void print_attach(const std::vector<Result>& results, const Options& options) {
  std::printf("\nAttach: a new terminal attached to a detached session, to the first byte on its screen,\n"
              "milliseconds over %d attach(es)\n", options.runs);
  std::printf("%-12s %9s %9s\n", "", "median", "worst");
  for (const auto& r : results) {
    // Only these names get a row. Without the filter, contenders that are never attached would be
    // listed as failed. A new contender with an attach command has to be added here to be shown.
    if (r.name != "vorn-session" && r.name != "tmux" && r.name != "screen" && r.name != "dtach") continue;
    // The worst time is read on the strength of the median, so the two must be set together.
    if (!r.attach_median_ms) {
      std::printf("%-12s failed: %s\n", r.name.c_str(), r.failure.c_str());
      continue;
    }
    std::printf("%-12s %9.2f %9.2f\n", r.name.c_str(), *r.attach_median_ms, *r.attach_max_ms);
  }
}

void print_session_goals(const std::vector<Result>& results) {
  const Result* session = nullptr;
  for (const auto& r : results)
    if (r.name == "vorn-session") session = &r;
  if (!session) return;
  std::printf("\nvorn's goals as an attached session\n");
  if (!session->failure.empty()) std::printf("  failed: %s\n", session->failure.c_str());
  if (!session->note.empty()) std::printf("  note: %s\n", session->note.c_str());
  auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  // The plain run goes through find: if it failed, the two comparisons with it are left out
  // instead of being marked as missed.
  const Result* plain = find(results, "vorn");
  // A plain run of 2.000 s allows the session up to 2.100 s.
  if (session->cat_seconds && plain && plain->cat_seconds)
    std::printf("  cat within 5%% of a plain run: %.3f s vs %.3f s, %.2fx: %s\n", *session->cat_seconds,
                *plain->cat_seconds, *session->cat_seconds / *plain->cat_seconds,
                verdict(*session->cat_seconds <= 1.05 * *plain->cat_seconds));
  if (session->echo_median_us && plain && plain->echo_median_us)
    std::printf("  echo median within 5%% of a plain run: %.1f vs %.1f us, %.2fx: %s\n", *session->echo_median_us,
                *plain->echo_median_us, *session->echo_median_us / *plain->echo_median_us,
                verdict(*session->echo_median_us <= 1.05 * *plain->echo_median_us));
  // A peer that was not run or failed is passed over, so the list of goals is shorter on a machine
  // without it. Ahead means strictly less: a tie is NOT met.
  for (const char* peer : {"tmux", "screen", "dtach"}) {
    const Result* p = find(results, peer);
    if (!p) continue;
    if (session->cat_seconds && p->cat_seconds)
      std::printf("  cat ahead of %s: %.3f s vs %.3f s: %s\n", peer, *session->cat_seconds, *p->cat_seconds,
                  verdict(*session->cat_seconds < *p->cat_seconds));
    if (session->echo_median_us && p->echo_median_us)
      std::printf("  echo median ahead of %s: %.1f vs %.1f us: %s\n", peer, *session->echo_median_us,
                  *p->echo_median_us, verdict(*session->echo_median_us < *p->echo_median_us));
  }
  // The delivery is meaningful only after a timed cat; before that its default would read as a
  // miss.
  if (session->cat_seconds)
    std::printf("  every byte delivered: %s: %s\n",
                session->delivery.exact ? "output is cat's byte for byte" : "output differs from cat's",
                verdict(session->delivery.exact));
  // The slowest attach is judged, not the median, so a single one of 20 ms or more misses the
  // goal.
  if (session->attach_max_ms)
    std::printf("  attach to first byte under 20 ms: worst %.2f ms: %s\n", *session->attach_max_ms,
                verdict(*session->attach_max_ms < 20));
}

void print_goals(const std::vector<Result>& results, const Workspace& work) {
  const Result* vorn = nullptr;
  for (const auto& r : results)
    if (r.name == "vorn") vorn = &r;
  if (!vorn) return;
  std::printf("\nvorn's goals\n");
  if (!vorn->failure.empty()) std::printf("  failed: %s\n", vorn->failure.c_str());
  if (!vorn->note.empty()) std::printf("  note: %s\n", vorn->note.c_str());
  auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  const Result* direct = find(results, "direct");
  const Result* dtach = find(results, "dtach");
  if (vorn->cat_seconds) {
    if (dtach)
      std::printf("  at least as fast as dtach: %.3f s vs %.3f s: %s\n", *vorn->cat_seconds, *dtach->cat_seconds,
                  verdict(*vorn->cat_seconds <= *dtach->cat_seconds));
    std::printf("  every byte delivered: %s, lines in order %ld of %ld: %s\n",
                vorn->delivery.exact ? "output is cat's byte for byte" : "output differs from cat's",
                vorn->delivery.in_order, work.lines, verdict(vorn->delivery.exact));
    // The peak is in kB, so 2048 is 2 MB. The limit itself does not pass: 2047 is met, 2048 is
    // not.
    if (vorn->peak_rss_kb)
      std::printf("  peak RSS under 2 MB: %.2f MB: %s\n", *vorn->peak_rss_kb / 1024.0,
                  verdict(*vorn->peak_rss_kb < 2048));
  }
  if (vorn->paste_seconds) {
    std::printf("  paste delivered byte for byte: %s\n", verdict(vorn->paste_exact));
    // Half the rate is twice the time: with direct at 0.40 s, vorn may take up to 0.80 s.
    if (direct && direct->paste_seconds)
      std::printf("  paste at least half direct's rate: %.2fx direct's time: %s\n",
                  *vorn->paste_seconds / *direct->paste_seconds,
                  verdict(*vorn->paste_seconds <= 2 * *direct->paste_seconds));
    // The test of the paste time matters because a contender can succeed otherwise and still have
    // none.
    for (const char* peer : {"tmux", "screen", "dtach"})
      if (const Result* p = find(results, peer); p && p->paste_seconds)
        std::printf("  paste ahead of %s: %.3f s vs %.3f s: %s\n", peer, *vorn->paste_seconds, *p->paste_seconds,
                    verdict(*vorn->paste_seconds < *p->paste_seconds));
  }
  if (vorn->echo_median_us) {
    if (direct)
      std::printf("  echo median within 1.5x direct: %.2fx: %s\n", *vorn->echo_median_us / *direct->echo_median_us,
                  verdict(*vorn->echo_median_us <= 1.5 * *direct->echo_median_us));
    for (const char* peer : {"tmux", "screen", "dtach"})
      if (const Result* p = find(results, peer))
        std::printf("  echo p99 below %s's: %.1f vs %.1f us: %s\n", peer, *vorn->echo_p99_us, *p->echo_p99_us,
                    verdict(*vorn->echo_p99_us < *p->echo_p99_us));
  }
}

void print_uw_goals(const std::vector<Result>& results, const Workspace& work) {
  const Result* uw = nullptr;
  for (const auto& r : results)
    if (r.name == "vorn-uw") uw = &r;
  if (!uw) return;
  std::printf("\nvorn's goals in UW mode\n");
  if (!uw->failure.empty()) std::printf("  failed: %s\n", uw->failure.c_str());
  if (!uw->note.empty()) std::printf("  note: %s\n", uw->note.c_str());
  // Both goals below rest on the cat, so without its time only the failure and the note are shown.
  if (!uw->cat_seconds) return;
  auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  if (const Result* plain = find(results, "vorn"))
    std::printf("  within 1.15x of plain mode: %.3f s vs %.3f s, %.2fx: %s\n", *uw->cat_seconds,
                *plain->cat_seconds, *uw->cat_seconds / *plain->cat_seconds,
                verdict(*uw->cat_seconds <= 1.15 * *plain->cat_seconds));
  // Exact here speaks of the output of window 1, not of the whole stream on the terminal.
  std::printf("  every byte exactly once in its window: %s, lines in order %ld of %ld: %s\n",
              uw->delivery.exact ? "window 1 is cat's output byte for byte" : "window 1 differs from cat's",
              uw->delivery.in_order, work.lines, verdict(uw->delivery.exact));
}

void print_before_goals(const std::vector<Result>& results, const Options& options) {
  const Result* now = find(results, "vorn");
  const Result* before = find(results, "vorn-before");
  // Both must have succeeded: this section is a comparison only, and a failure of either is left
  // to the other reports.
  if (!now || !before) return;
  auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  // Reads the optional without a test, so it may be called only once the figure is known to be
  // there. 0.5 s over 50 MB gives 0.01, printed as 10.00 ms.
  auto per_mib = [&](std::optional<double> seconds) { return *seconds / static_cast<double>(options.mb); };
  std::printf("\nvorn against vorn-before (%s), in the same turns\n", options.before.c_str());
  // At 1.00 s of CPU before, up to 0.50 s now is met.
  if (now->paste_cpu_seconds && before->paste_cpu_seconds)
    std::printf("  paste CPU at most half of before: %.2f s vs %.2f s, %.2fx: %s\n", *now->paste_cpu_seconds,
                *before->paste_cpu_seconds, *now->paste_cpu_seconds / *before->paste_cpu_seconds,
                verdict(*now->paste_cpu_seconds <= 0.5 * *before->paste_cpu_seconds));
  const Result* direct = find(results, "direct");
  // Rate is the inverse of time, so direct's time stands on top: 0.96 s for direct and 1.00 s for
  // vorn give 0.96x, which is met. The figure for the earlier binary is for information and does
  // not affect the verdict.
  if (now->paste_seconds && direct && direct->paste_seconds)
    std::printf("  paste rate at least 0.95x direct's: %.2fx (before %s): %s\n",
                *direct->paste_seconds / *now->paste_seconds,
                before->paste_seconds ? ratio(direct->paste_seconds, before->paste_seconds).c_str() : "-",
                verdict(*direct->paste_seconds >= 0.95 * *now->paste_seconds));
  // Both sides are divided by the same size, so the ratio and the verdict can use the plain
  // seconds.
  if (now->cpu_seconds && before->cpu_seconds)
    std::printf("  cat CPU per MiB at most 0.85x of before: %.2f ms vs %.2f ms, %.2fx: %s\n",
                1000 * per_mib(now->cpu_seconds), 1000 * per_mib(before->cpu_seconds),
                *now->cpu_seconds / *before->cpu_seconds, verdict(*now->cpu_seconds <= 0.85 * *before->cpu_seconds));
  // Left out when the calls of either binary could not be counted.
  if (now->calls_per_mib && before->calls_per_mib)
    std::printf("  cat system calls per MiB at most 0.7x of before: %.0f vs %.0f, %.2fx: %s\n", *now->calls_per_mib,
                *before->calls_per_mib, *now->calls_per_mib / *before->calls_per_mib,
                verdict(*now->calls_per_mib <= 0.7 * *before->calls_per_mib));
  // Unchanged means equal flags, not good ones: no before and no now is met, while no before and
  // yes now is NOT met.
  bool same = now->delivery.exact == before->delivery.exact && now->paste_exact == before->paste_exact;
  std::printf("  exactness unchanged: cat %s (before %s), paste %s (before %s): %s\n", now->delivery.exact ? "yes" : "no",
              before->delivery.exact ? "yes" : "no", now->paste_exact ? "yes" : "no",
              before->paste_exact ? "yes" : "no", verdict(same));
}

}  // namespace bench
