// Counting system calls with perf stat.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "bench/helpers.h"
#include "bench/syscalls.h"

namespace bench {

// Counts the system calls of running processes by attaching perf stat to them and reading its
// result from a temporary file. start() forks perf and checks that it stayed up, then stop()
// interrupts it and parses the count. Both share perf_, which is above zero only while a perf
// child is still to be reaped. The destructor kills a perf never stopped and removes the file.
SyscallCount::~SyscallCount() {
  if (perf_ > 0) {
    kill(perf_, SIGKILL);
    waitpid(perf_, nullptr, 0);
  }
  if (!output_.empty()) std::remove(output_.c_str());
}

std::string SyscallCount::start(const std::vector<pid_t>& pids) {
  if (pids.empty()) return "no process to count";
  char name[] = "/tmp/vbench-calls.XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return "no file for perf's count";
  // Only the name is needed, since perf opens the file itself through -o.
  close(fd);
  output_ = name;
  std::string list;
  for (pid_t pid : pids) {
    if (!list.empty()) list += ',';
    list += std::to_string(pid);
  }
  std::vector<std::string> argv = {"perf", "stat", "-x,", "-e", "raw_syscalls:sys_enter",
                                   "-o", output_, "-p", list};
  std::fflush(stdout);  // else the child would print what is still buffered
  perf_ = fork();
  if (perf_ == 0) {
    auto args = c_strings(argv);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    execvp(args[0], args.data());
    // Status 127 tells the parent that exec failed, which it reports as perf not found.
    _exit(127);
  }
  if (perf_ < 0) return "perf could not be started";
  // perf attaches in a moment; the calls before it would be missed, not miscounted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  // WNOHANG returns at once: perf's pid if it has already ended, which means failure here, or 0
  // while it is counting.
  if (waitpid(perf_, &status, WNOHANG) == perf_) {
    perf_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "perf not found" : "perf stat failed";
  }
  return "";
}

std::optional<long long> SyscallCount::stop(std::string& error) {
  if (perf_ <= 0) {
    error = "not counted";
    return std::nullopt;
  }
  // perf stat writes its totals when interrupted, and the wait below makes sure the file is
  // complete before it is read.
  kill(perf_, SIGINT);
  int status = 0;
  waitpid(perf_, &status, 0);
  perf_ = -1;
  // A line "COUNT,,raw_syscalls:sys_enter,..." once perf has printed its count.
  std::ifstream in(output_);
  for (std::string line; std::getline(in, line);) {
    if (line.find("raw_syscalls:sys_enter") == std::string::npos) continue;
    char* end;
    long long count = std::strtoll(line.c_str(), &end, 10);
    // A line starting 18342,, parses up to the comma and gives 18342. Text such as <not supported>
    // has no digits to parse, so it becomes the error.
    if (end != line.c_str() && *end == ',') return count;
    error = "perf could not count: " + line.substr(0, line.find(','));
    return std::nullopt;
  }
  error = "perf printed no count";
  return std::nullopt;
}

}  // namespace bench
