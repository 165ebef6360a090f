// Small helpers of the benchmark.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "bench/helpers.h"

namespace bench {

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  size_t rank = static_cast<size_t>(std::ceil(fraction * values.size()));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Writes all of bytes to a non-blocking fd; false if that cannot be done before
// the deadline (a contender that stopped reading its input must not hang us).
bool write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (interrupted || Clock::now() > deadline) return false;
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    } else if (n == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Reads what fd has before the deadline: the byte count, 0 when the deadline
// passed (or a signal asked us to stop), -1 at end of file or on an error.
ssize_t read_before(int fd, char* buf, size_t cap, Clock::time_point deadline) {
  for (;;) {
    if (interrupted) return 0;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(std::min<long>(left, 1000)));
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0) continue;
    ssize_t n = read(fd, buf, cap);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return n > 0 ? n : -1;
  }
}

std::string print_lines_command(const Workspace& work, long bytes) {
  long file_bytes = std::max(1L, work.lines * static_cast<long>(kLineBytes));
  std::string files;
  for (long copies = bytes / file_bytes + 1; copies > 0; --copies) files += " " + work.file;
  return "cat" + files + " | head -c " + std::to_string(bytes);
}

}  // namespace bench
