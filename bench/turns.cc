// The contenders under measurement, taking turns.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "bench/helpers.h"
#include "bench/measurements.h"
#include "bench/processes.h"
#include "bench/syscalls.h"
#include "bench/turns.h"
#include "tests/e2e/uw_peer.h"

namespace bench {

using namespace std::chrono_literals;

namespace {

// Starts a contender, runs the echo, paste and cat turns over the whole set, and ends it again.
// The turn functions add samples, CPU time and flags to the Entry, and measure turns these into
// figures once a kind of turn is over. A text in result.failure makes live() false, so the entry
// sits out the later turns but stays in the list. start has to come before measure, and finish
// last. A turn leaves the shell at a prompt, checked by sync, because the next turn types into the
// same session.
bool is_vorn(const Entry& entry) { return entry.contender.name.rfind("vorn", 0) == 0; }
bool is_uw(const Entry& entry) { return entry.contender.name == "vorn-uw"; }
bool is_session(const Entry& entry) { return entry.contender.name == "vorn-session"; }

// The result is empty for "direct", which has no multiplexer process; measure then leaves its CPU
// and memory figures unset.
std::vector<pid_t> own_processes(const Entry& entry) {
  if (entry.contender.name == "direct") return {};
  // Plain vorn is one process (its shells are not vorn); a session is its program
  // and its attach command.
  if (is_vorn(entry) && !is_session(entry)) return {entry.session.pid()};
  // The NUL ends the tag as it ends a string in an environment block. Without it the tag ending in
  // ".vorn" would also match the one ending in ".vorn-uw".
  return multiplexer_processes(entry.tag + '\0');
}

// Lets the terminal go, waits until its client has ended, then attaches a new
// terminal and times it to the first byte the multiplexer draws there. Returns
// an error text, empty on success.
std::string reattach(Entry& entry, const Workspace& work, std::vector<double>& ms) {
  const Contender& c = entry.contender;
  // Three ways to detach, tried in this order: keys typed into the terminal, a command run beside
  // it, or SIGTERM to the client alone.
  if (!c.detach_keys.empty())
    entry.session.type(c.detach_keys);
  else if (!c.detach.empty())
    run_quietly(c.detach, work.env);
  else
    kill(entry.session.pid(), SIGTERM);
  if (!reap_before(entry.session.pid(), Clock::now() + 5s)) return "its client did not detach";
  entry.session.forget();
  auto env = work.env;
  // The new client needs the tag too, since the tag is how own_processes and finish look for a
  // contender's processes.
  env.push_back(entry.tag);
  // Taken before the client is started, so the time includes starting the program and not just its
  // drawing.
  auto since = Clock::now();
  std::string error = entry.session.start(c.attach, env);
  if (!error.empty()) return error;
  auto first = entry.session.first_byte_after(since, Clock::now() + 5s);
  if (!first) return "nothing on the screen within 5 s of attaching";
  ms.push_back(*first);
  return wait_until_ready(entry.session, entry.counter);
}

}  // namespace

void start(Entry& entry, const Workspace& work, int attaches) {
  std::fprintf(stderr, "%s: starting\n", entry.contender.name.c_str());
  auto env = work.env;
  env.push_back(entry.tag);
  entry.result.failure = entry.session.start(entry.contender.argv, env);
  // A failed start keeps its own error text, as live() is then false and the wait is skipped.
  if (entry.live()) entry.result.failure = wait_until_ready(entry.session, entry.counter);
  if (entry.contender.attach.empty()) return;
  // What is measured afterwards goes through a terminal attached anew.
  std::vector<double> ms;
  for (int i = 0; i < attaches && entry.live(); ++i) entry.result.failure = reattach(entry, work, ms);
  // Past this point ms holds one time per attach, so max_element has something to point at. That
  // needs attaches to be at least 1.
  if (!entry.live()) return;
  entry.result.attach_median_ms = median(ms);
  entry.result.attach_max_ms = *std::max_element(ms.begin(), ms.end());
}

namespace {

void echo_turn(Entry& entry, int keys, bool first) {
  auto micros = echo_latencies(entry.session, keys, first);
  if (!micros) {
    entry.result.failure = interrupted ? "interrupted" : "no echo within 3 s";
    return;
  }
  // The samples of all rounds go into one list, so the median and the 99th percentile are taken
  // over single keystrokes and not over rounds.
  entry.echo_micros.insert(entry.echo_micros.end(), micros->begin(), micros->end());
}

// What the contender showed of the file. In UW mode that is what a UW terminal
// shows in window 1, and it is exact only if the stream kept to the protocol.
Delivery delivered(Entry& entry, const Workspace& work, int run) {
  if (!is_uw(entry)) return count_lines(entry.session.screen(), work.lines, marker_of(run));
  // A new decoder for each run, fed only with what the session has gathered since the last
  // discard.
  e2e::UwPeer terminal(1);  // the window of process 1 is still selected
  terminal.feed(entry.session.screen());
  Delivery delivery = count_lines(terminal.window(1), work.lines, marker_of(run));
  // A protocol error makes the run inexact even when all lines arrived. The note is assigned, so a
  // later faulty run replaces the note of an earlier one.
  if (!terminal.errors().empty()) {
    delivery.exact = false;
    entry.result.note = std::to_string(terminal.errors().size()) + " protocol error(s), first " +
                        terminal.errors().front();
  }
  return delivery;
}

void paste_turn(Entry& entry, const Workspace& work, int run, double timeout_s) {
  bool exact = false;
  auto own = own_processes(entry);
  // CPU time is a running total per process, so a baseline is taken just before the paste and
  // subtracted afterwards.
  auto before = cpu_sample(own);
  auto seconds = time_paste(entry.session, work, run, timeout_s, exact);
  if (!seconds) {
    entry.result.failure = interrupted              ? "interrupted"
                           : entry.session.hung_up() ? "ended during the paste"
                                                     : "paste not taken within " +
                                                           std::to_string(static_cast<int>(timeout_s)) + " s";
    return;
  }
  // Read before sync, so that the work of getting back to a prompt is not charged to the paste.
  for (pid_t pid : own) entry.paste_cpu_seconds += cpu_seconds_of(pid) - before[pid];
  entry.paste_seconds.push_back(*seconds);
  // Once a run was inexact the flag stays false, whatever later runs deliver.
  entry.all_pasted_exact = entry.all_pasted_exact && exact;
  if (!sync(entry.session, entry.counter, 30s)) entry.result.failure = "no prompt after the paste";
}

void cat_turn(Entry& entry, const Workspace& work, int run, double timeout_s) {
  auto own = own_processes(entry);
  auto before = cpu_sample(own);
  auto seconds = time_cat(entry.session, work, run, timeout_s);
  if (!seconds) {
    entry.result.failure = interrupted              ? "interrupted"
                           : entry.session.hung_up() ? "ended during cat"
                                                     : "cat did not finish within " +
                                                           std::to_string(static_cast<int>(timeout_s)) + " s";
    return;
  }
  for (pid_t pid : own) entry.cpu_seconds += cpu_seconds_of(pid) - before[pid];
  entry.cat_seconds.push_back(*seconds);
  // Counted after the clock and the CPU time have been read, so the cost of decoding and counting
  // is in neither. It must come before discard, which drops the text it reads.
  Delivery delivery = delivered(entry, work, run);
  entry.all_exact = entry.all_exact && delivery.exact;
  // The worst run is kept: if three runs show 1000, 990 and 1000 distinct lines, the 990 of the
  // second is reported.
  if (run == 1 || delivery.distinct < entry.result.delivery.distinct) entry.result.delivery = delivery;
  // Set apart from the kept run, because an inexact run with no fewer distinct lines would not
  // replace it and its fault would be lost.
  entry.result.delivery.exact = entry.all_exact;
  entry.session.discard();
  if (!sync(entry.session, entry.counter, 30s)) entry.result.failure = "no prompt after cat";
}

// A cat not timed, with the system calls of vorn's own processes counted
// meanwhile (counting costs them a little per call).
void count_calls_turn(Entry& entry, const Workspace& work, int run, double timeout_s) {
  SyscallCount count;
  // A reference into the result, so an error text from start or stop is reported without further
  // copying. Failing to count does not set failure: the contender stays live, only without this
  // figure.
  std::string& note = entry.result.calls_note;
  note = count.start(own_processes(entry));
  if (!note.empty()) return;
  if (!time_cat(entry.session, work, run, timeout_s)) {
    entry.result.failure = "the counted cat did not finish";
    return;
  }
  auto calls = count.stop(note);
  // Calls and runs grow together, so a run whose count was not obtained does not lower the
  // average.
  if (calls) {
    entry.calls += *calls;
    ++entry.counted_runs;
  }
  entry.session.discard();
  if (!sync(entry.session, entry.counter, 30s)) entry.result.failure = "no prompt after cat";
}

// The contenders in the order of this round's turns: each round begins one
// further on, so that none is always the one right after another.
std::vector<Entry*> in_turn(std::vector<std::unique_ptr<Entry>>& entries, int round) {
  std::vector<Entry*> order;
  size_t n = entries.size();
  // With three entries, round 2 gives the order 1, 2, 0. The pointers are borrowed from entries,
  // which must outlive the returned list; an empty list never reaches the modulo.
  for (size_t i = 0; i < n; ++i) order.push_back(entries[(i + static_cast<size_t>(round - 1)) % n].get());
  return order;
}

}  // namespace

void measure(std::vector<std::unique_ptr<Entry>>& entries, const Workspace& work, const Options& options) {
  for (int round = 1; round <= options.runs; ++round) {
    // The last round takes the remainder: 100 keys in 3 rounds are 33, 33 and 34.
    int keys = options.keys / options.runs + (round == options.runs ? options.keys % options.runs : 0);
    std::fprintf(stderr, "echo, round %d of %d\n", round, options.runs);
    for (auto& entry : entries)
      if (entry->live()) echo_turn(*entry, keys, round == 1);
  }
  for (auto& entry : entries) {
    if (!entry->live()) continue;
    entry->result.echo_median_us = median(entry->echo_micros);
    entry->result.echo_p99_us = percentile(entry->echo_micros, 0.99);
  }
  // The limit grows with the amount pasted: 5 MB allow 80 s. The cat limit below works alike, with
  // 330 s for 100 MB.
  double paste_timeout_s = 30 + 10.0 * options.paste_mb;
  for (int round = 1; round <= options.runs; ++round) {
    std::fprintf(stderr, "paste, round %d of %d\n", round, options.runs);
    for (Entry* entry : in_turn(entries, round))
      if (entry->live() && !is_uw(*entry)) paste_turn(*entry, work, round, paste_timeout_s);
  }
  for (auto& entry : entries) {
    // paste_seconds is empty for the UW contender, which the loop above passes over, and a median
    // needs samples.
    if (!entry->live() || entry->paste_seconds.empty()) continue;
    entry->result.paste_seconds = median(entry->paste_seconds);
    if (!own_processes(*entry).empty())
      entry->result.paste_cpu_seconds = entry->paste_cpu_seconds / static_cast<double>(entry->paste_seconds.size());
    entry->result.paste_exact = entry->all_pasted_exact;
  }
  double timeout_s = 30 + 3.0 * options.mb;
  for (int round = 1; round <= options.runs; ++round) {
    std::fprintf(stderr, "cat, round %d of %d\n", round, options.runs);
    for (Entry* entry : in_turn(entries, round))
      if (entry->live()) cat_turn(*entry, work, round, timeout_s);
  }
  // These runs come after the timed ones, so counting does not slow a figure reported as speed.
  // Their run numbers go on from the timed cats: with 3 runs they are 4, 5 and 6.
  for (int round = 1; round <= options.runs; ++round) {
    std::fprintf(stderr, "cat with vorn's system calls counted, round %d of %d\n", round, options.runs);
    for (Entry* entry : in_turn(entries, round))
      if (entry->live() && is_vorn(*entry)) count_calls_turn(*entry, work, options.runs + round, timeout_s);
  }
  for (auto& entry : entries) {
    if (!entry->live()) continue;
    entry->result.cat_seconds = median(entry->cat_seconds);
    // The average per counted run is divided by the file size: 3,000,000 calls in 3 runs of 100 MB
    // give 10,000.
    if (entry->counted_runs > 0)
      entry->result.calls_per_mib = static_cast<double>(entry->calls) / entry->counted_runs / static_cast<double>(options.mb);
    auto own = own_processes(*entry);
    if (own.empty()) continue;
    // Dividing by options.runs is right because an entry still live here has completed all its
    // timed cats.
    entry->result.cpu_seconds = entry->cpu_seconds / options.runs;
    long rss = 0;
    // Adds up the peaks of the single processes, which need not have occurred at the same moment.
    for (pid_t pid : own) rss += peak_rss_kb_of(pid);
    entry->result.peak_rss_kb = rss;
  }
}

void finish(Entry& entry, const Workspace& work) {
  // Has to precede the copy main makes of the result, so that a contender cut off by a signal is
  // reported as such; an earlier failure is kept.
  if (interrupted && entry.result.failure.empty()) entry.result.failure = "interrupted";
  if (!entry.contender.quit.empty()) run_quietly(entry.contender.quit, work.env);
  bool ended = entry.session.stop(is_vorn(entry));
  std::string& note = entry.result.note;
  if (is_vorn(entry)) {
    if (!ended) note += (note.empty() ? "" : "; ") + std::string("did not end on SIGTERM within 3 s");
    // Other tagged processes get up to 3 s more to go, looked at every 10 ms, before they count as
    // left behind.
    auto deadline = Clock::now() + 3s;
    while (!tagged_processes(entry.tag + '\0').empty() && Clock::now() < deadline) usleep(10000);
    if (auto left = tagged_processes(entry.tag + '\0').size())
      note += (note.empty() ? "" : "; ") + std::to_string(left) + " process(es) left behind";
  }
  // Done for all contenders and only after the count above, which would otherwise find nothing to
  // report.
  kill_tagged(entry.tag + '\0');
}

}  // namespace bench
