// The measurements on one contender.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "bench/helpers.h"
#include "bench/measurements.h"

namespace bench {

using namespace std::chrono_literals;

// Drives a session through typed keys, a cat and a paste, and judges what came back. The timed
// commands end by echoing a marker that is typed with quotes inside it, so the echo of the command
// line cannot be taken for the marker itself. time_cat leaves the output in the session, and
// count_lines then checks it against the same marker_of text. A timing function returns nothing as
// soon as a write, an echo or a wait fails.
std::optional<std::vector<double>> echo_latencies(Session& session, int keys, bool warm_up) {
  std::vector<double> micros;
  DrawnText drawn;
  for (int line = warm_up ? 0 : 1; static_cast<int>(micros.size()) < keys; ++line) {
    for (int k = 0; k < kKeysPerLine; ++k) {
      // The first key is z, then a to y over and over: k = 1 gives a, 25 gives y, 26 gives a
      // again. No key equals the one before it.
      char key = static_cast<char>(k == 0 ? 'z' : 'a' + (k - 1) % 25);
      auto echo = session.echo_of(key, drawn);
      if (!echo) return std::nullopt;
      bool warming_up = line == 0 || k == 0;
      if (!warming_up && static_cast<int>(micros.size()) < keys) micros.push_back(*echo);
    }
    if (!session.type("\x15")) return std::nullopt;
  }
  return micros;
}

// The closing Q keeps run 1 apart from run 10: DONE1Q does not occur in DONE10Q.
std::string marker_of(int run) { return "DONE" + std::to_string(run) + "Q"; }

std::optional<double> time_cat(Session& session, const Workspace& work, int run, double timeout_s) {
  std::string number = std::to_string(run);
  session.discard();
  // Type the command first: its echo is not part of the time.
  if (!session.type("cat " + work.file + "; echo DO''NE" + number + "Q")) return std::nullopt;
  if (!session.wait_for("''NE" + number + "Q", Clock::now() + 10s)) return std::nullopt;
  session.discard();
  // 73 bytes a line, one more than in the file for the carriage return the terminal adds, plus 1
  // MiB of slack, so that the buffer need not grow while the clock runs.
  session.reserve(work.lines * (kLineBytes + 1) + (1 << 20));
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
  auto start = Clock::now();
  if (!session.type("\r")) return std::nullopt;
  if (!session.wait_for(marker_of(run), deadline)) return std::nullopt;
  return seconds_between(start, Clock::now());
}

std::string paste_marker_of(int run) { return "PASTED" + std::to_string(run) + "Q"; }

std::optional<double> time_paste(Session& session, const Workspace& work, int run, double timeout_s,
                                 bool& exact) {
  std::string number = std::to_string(run);
  std::string target = work.dir + "/pasted.txt";
  std::remove(target.c_str());
  session.discard();
  // The carriage return goes along at once here, since starting cat is not part of the time.
  if (!session.type("cat > " + target + "; echo PA''STED" + number + "Q\r")) return std::nullopt;
  if (!session.wait_for("''STED" + number + "Q", Clock::now() + 10s)) return std::nullopt;
  session.reserve(work.paste.size() + (1 << 20));
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
  auto start = Clock::now();
  // Control-D means end of file only at the start of a line, which holds because the paste ends
  // with a carriage return.
  if (!session.paste(work.paste, deadline) || !session.paste("\x04", deadline)) return std::nullopt;
  if (!session.wait_for(paste_marker_of(run), deadline)) return std::nullopt;
  double seconds = seconds_between(start, Clock::now());
  std::ifstream in(target, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Equal sizes come first, so the loop can index both strings. A run that gives up earlier leaves
  // exact untouched.
  exact = got.size() == work.paste.size();
  for (size_t i = 0; exact && i < got.size(); ++i)
    exact = got[i] == (work.paste[i] == '\r' ? '\n' : work.paste[i]);
  std::remove(target.c_str());
  session.discard();
  return seconds;
}

int format_line(char* line, size_t size, long n, const char* end) {
  return std::snprintf(line, size, "%08ld %.*s%s", n, static_cast<int>(kFiller.size()), kFiller.data(), end);
}

// Whether output holds the whole file as the terminal shows it (each line feed made
// CR LF), followed at once by the marker.
bool exact_copy(std::string_view output, long lines, std::string_view marker) {
  // A line needs 73 characters and a terminating zero; the buffer has 80.
  char line[kLineBytes + 8];
  size_t at = output.find(std::string_view(line, static_cast<size_t>(format_line(line, sizeof line, 1, "\r\n"))));
  if (at == std::string_view::npos) return false;
  for (long n = 1; n <= lines; ++n) {
    auto length = static_cast<size_t>(format_line(line, sizeof line, n, "\r\n"));
    if (output.substr(at, length) != std::string_view(line, length)) return false;
    at += length;
  }
  // The position moves only past text that matched, so it cannot lie beyond the end of output,
  // where substr would throw.
  return output.substr(at, marker.size()) == marker;
}

Delivery count_lines(std::string_view output, long lines, std::string_view marker) {
  Delivery delivery;
  std::vector<bool> seen(static_cast<size_t>(lines) + 1);
  long next = 1;
  const char* begin = output.data();
  const char* end = begin + output.size();
  const char* at = begin;
  // Searching for the filler alone finds a line wherever it was drawn; the 8 digits and the space
  // are then checked backwards from it.
  while (const char* found = static_cast<const char*>(memmem(at, end - at, kFiller.data(), kFiller.size()))) {
    at = found + kFiller.size();
    if (found - begin < 9 || found[-1] != ' ') continue;
    long number = 0;
    bool digits = true;
    for (const char* d = found - 9; d < found - 1; ++d) {
      digits = digits && *d >= '0' && *d <= '9';
      number = number * 10 + (*d - '0');
    }
    // The range check also keeps the number a valid index into seen.
    if (!digits || number < 1 || number > lines) continue;
    if (!seen[number]) seen[number] = true, ++delivery.distinct;
    // Only the awaited number advances the count: 1, 2, 4, 3 gives 3 in order and 4 distinct.
    if (number == next) ++next;
  }
  delivery.in_order = next - 1;
  delivery.exact = delivery.in_order == lines && exact_copy(output, lines, marker);
  return delivery;
}

}  // namespace bench
