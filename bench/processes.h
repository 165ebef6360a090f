// The processes a contender started: found by a tag in their environment,
// their CPU time and peak memory, and their end.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace bench {

// Whether a process is still there (a zombie counts as gone).
bool running(pid_t pid);

// Every live process whose environment holds the text.
std::vector<pid_t> tagged_processes(const std::string& tag);

// The multiplexer's own processes among them: not the shells and commands it runs.
std::vector<pid_t> multiplexer_processes(const std::string& tag);

// User plus system CPU seconds a process has used itself (not its children).
double cpu_seconds_of(pid_t pid);

// VmHWM of a process, in kB.
long peak_rss_kb_of(pid_t pid);

// The CPU seconds of each process, at this moment.
std::map<pid_t, double> cpu_sample(const std::vector<pid_t>& pids);

// SIGKILLs every tagged process and waits until they are gone (or a deadline). The
// sessions' own leaders, our children, are reaped by Session::stop beforehand.
void kill_tagged(const std::string& tag);

// Waits for our child to end before the deadline; true if it did.
bool reap_before(pid_t pid, Clock::time_point deadline);

// Runs a helper command (a server's quit request) with its output thrown away.
void run_quietly(std::vector<std::string> argv, std::vector<std::string> env);

}  // namespace bench
