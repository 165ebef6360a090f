// echo_drain: pastes numbered lines into `cat > /dev/null` on a bare
// pseudo-terminal, as a relay would, and reads the echo either at once or
// only after a pause behind each short read. It shows what the system's
// terminal work does with the pace at which the echo is drained, apart from
// any multiplexer: run it before trading reads of a paste's echo for time.
//
//   echo_drain [--mb N] [--runs N] [PAUSE_US ...]    (default: 0 100 300)
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // this relay's own
  long reads = 0;
};

std::string numbered_lines(long bytes) {
  std::string text;
  char line[96];
  for (long n = 1; static_cast<long>(text.size()) < bytes; ++n)
    text.append(line, static_cast<size_t>(std::snprintf(
                          line, sizeof line, "%08ld abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r", n)));
  return text;
}

double cpu_now() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One paste; the echo is drained at once (pause 0) or, behind a read that
// did not fill the buffer, not before `pause_us` have passed.
Run paste(const std::string& text, int pause_us) {
  Run run;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) std::exit(1);
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", "cat > /dev/null", static_cast<char*>(nullptr));
    _exit(127);
  }
  fcntl(master, F_SETFL, O_NONBLOCK);
  usleep(100000);  // the shell has become cat
  char buf[4096];
  size_t written = 0;
  size_t echoed = 0;  // the echo turns each CR into CR LF: at least the text's size
  auto read_again = Clock::now();
  auto start = Clock::now();
  double cpu_start = cpu_now();
  while (echoed < text.size()) {
    bool may_read = Clock::now() >= read_again;
    short events = static_cast<short>((may_read ? POLLIN : 0) | (written < text.size() ? POLLOUT : 0));
    pollfd p{master, events, 0};
    timespec look{0, 50000};  // the system does not always wake a wait for room
    ppoll(&p, 1, &look, nullptr);
    if (written < text.size()) {
      ssize_t n = write(master, text.data() + written, std::min<size_t>(1532, text.size() - written));
      if (n > 0) written += static_cast<size_t>(n);
    }
    if (!may_read) continue;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) continue;
    echoed += static_cast<size_t>(n);
    ++run.reads;
    if (pause_us > 0 && n < static_cast<ssize_t>(sizeof buf))
      read_again = Clock::now() + std::chrono::microseconds(pause_us);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.cpu_seconds = cpu_now() - cpu_start;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long mb = 3;
  int runs = 7;
  std::vector<int> pauses;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mb") == 0 && i + 1 < argc) {
      mb = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (argv[i][0] >= '0' && argv[i][0] <= '9') {
      pauses.push_back(std::atoi(argv[i]));
    } else {
      std::fprintf(stderr, "usage: echo_drain [--mb N] [--runs N] [PAUSE_US ...]\n");
      return 2;
    }
  }
  if (pauses.empty()) pauses = {0, 100, 300};
  if (mb < 1 || runs < 1) return 2;
  std::string text = numbered_lines(mb << 20);
  std::vector<std::vector<Run>> results(pauses.size());
  // In turns, so that a change in the machine's load falls on each alike.
  for (int r = 0; r < runs; ++r)
    for (size_t k = 0; k < pauses.size(); ++k) results[k].push_back(paste(text, pauses[k]));
  std::printf("paste of %ld MB into cat on a bare pseudo-terminal, median of %d runs\n", mb, runs);
  std::printf("pause us   seconds     MB/s   CPU s    reads\n");
  for (size_t k = 0; k < pauses.size(); ++k) {
    std::vector<double> seconds, cpu, reads;
    for (const Run& run : results[k]) {
      seconds.push_back(run.seconds);
      cpu.push_back(run.cpu_seconds);
      reads.push_back(static_cast<double>(run.reads));
    }
    double s = median(seconds);
    std::printf("%8d %9.3f %8.2f %7.2f %8.0f\n", pauses[k], s, static_cast<double>(mb) / s, median(cpu),
                median(reads));
  }
  return 0;
}
