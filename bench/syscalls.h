// System calls of a contender's own processes, counted by the kernel: `perf
// stat` attached to them counts the raw_syscalls:sys_enter tracepoint, which
// every system call passes, whatever it is and however it ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace bench {

class SyscallCount {
 public:
  SyscallCount() = default;
  SyscallCount(const SyscallCount&) = delete;
  SyscallCount& operator=(const SyscallCount&) = delete;
  ~SyscallCount();

  // Starts counting the calls the processes make from now on; an error text,
  // empty when counting has begun.
  std::string start(const std::vector<pid_t>& pids);

  // Stops counting: the calls made since start, or nothing with why in error.
  std::optional<long long> stop(std::string& error);

 private:
  pid_t perf_ = -1;
  std::string output_;  // the file perf writes its count to
};

}  // namespace bench
