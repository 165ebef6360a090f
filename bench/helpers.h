// Small helpers of the benchmark: statistics of timings, argument lists for
// exec, and reads and writes that give up at a deadline.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/bench.h"

namespace bench {

double seconds_between(Clock::time_point from, Clock::time_point to);

double percentile(std::vector<double> values, double fraction);

double median(std::vector<double> values);

std::vector<char*> c_strings(std::vector<std::string>& strings);

// Writes all of bytes to a non-blocking fd; false if that cannot be done before
// the deadline (a contender that stopped reading its input must not hang us).
bool write_all(int fd, std::string_view bytes, Clock::time_point deadline);

// Reads what fd has before the deadline: the byte count, 0 when the deadline
// passed (or a signal asked us to stop), -1 at end of file or on an error.
ssize_t read_before(int fd, char* buf, size_t cap, Clock::time_point deadline);

// A shell command printing exactly `bytes` of the workspace's lines, the file
// over again as often as it takes when it is smaller (--mb 1).
std::string print_lines_command(const Workspace& work, long bytes);

}  // namespace bench
