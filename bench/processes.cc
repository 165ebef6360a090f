// The processes a contender started.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bench/helpers.h"
#include "bench/processes.h"

namespace bench {

using namespace std::chrono_literals;

// Finds and inspects processes through /proc and ends them. The tag in the environment is the
// link: tagged_processes searches for it, and both multiplexer_processes and kill_tagged build on
// that search. A process may vanish between any two steps, so a failed read gives an empty or zero
// result instead of an error.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

std::string comm_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The tag is matched as plain text anywhere in the environment and must not be empty, since that
// would match every live process. An environment that cannot be read is empty and does not match.
std::vector<pid_t> tagged_processes(const std::string& tag) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    char* end;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Skips entries such as self, whose names are not wholly numeric.
    if (*end || pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/environ", std::ios::binary);
    std::string variables((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (variables.find(tag) != std::string::npos && running(static_cast<pid_t>(pid)))
      found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

std::vector<pid_t> multiplexer_processes(const std::string& tag) {
  std::vector<pid_t> own;
  for (pid_t pid : tagged_processes(tag)) {
    std::string name = comm_of(pid);
    if (name != "sh" && name != "dash" && name != "cat") own.push_back(pid);
  }
  return own;
}

double cpu_seconds_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The command name may itself hold spaces and parentheses, so fields are counted from the last
  // one.
  size_t paren = line.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(line.substr(paren + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3, utime 14 and stime 15.
  for (int number = 3; number <= 15 && fields >> field; ++number)
    if (number >= 14) ticks += std::stod(field);
  // With 100 ticks a second, utime 150 and stime 50 give 2.0 s.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long peak_rss_kb_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

std::map<pid_t, double> cpu_sample(const std::vector<pid_t>& pids) {
  std::map<pid_t, double> sample;
  for (pid_t pid : pids) sample[pid] = cpu_seconds_of(pid);
  return sample;
}

void kill_tagged(const std::string& tag) {
  auto deadline = Clock::now() + 5s;
  for (;;) {
    // Searched afresh on each pass, because a process may fork between the search and the kill.
    // Zombies are not listed, so an unreaped child does not hold up the loop.
    auto pids = tagged_processes(tag);
    if (pids.empty() || Clock::now() > deadline) return;
    for (pid_t pid : pids) kill(pid, SIGKILL);
    usleep(10000);
  }
}

bool reap_before(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    pid_t done = waitpid(pid, nullptr, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as ended.
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (Clock::now() > deadline) return false;
    usleep(2000);
  }
}

// The lists are taken by value because c_strings hands exec pointers into their own storage.
void run_quietly(std::vector<std::string> argv, std::vector<std::string> env) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    execvpe(args[0], args.data(), envp.data());
    // Reached only if exec fails; _exit leaves without flushing the stdio buffers copied from the
    // parent.
    _exit(127);
  }
  if (pid > 0 && !reap_before(pid, Clock::now() + 5s)) {
    kill(pid, SIGKILL);
    // After SIGKILL this wait may block, and it keeps the child from staying a zombie.
    waitpid(pid, nullptr, 0);
  }
}

}  // namespace bench
