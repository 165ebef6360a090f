// Measures how a terminal multiplexer carries output and keystrokes: vorn (plain
// and in UW mode, decoded by a UW terminal) beside a shell straight on a
// pseudo-terminal, tmux, GNU screen and dtach, each run on a pseudo-terminal this
// program owns and reads as fast as it can.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/uw_peer.h"

#ifndef VORN_BINARY
#define VORN_BINARY "vorn"
#endif

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned short kRows = 24;
constexpr unsigned short kCols = 80;
// Every line of the file: an 8-digit number, a space, this text, a line feed. The
// text has no spaces and no repeated neighbours, so a multiplexer that redraws the
// screen has nothing to compress in it and draws each line it shows in one piece.
constexpr std::string_view kFiller = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kLineBytes = 8 + 1 + kFiller.size() + 1;
// Keys typed on one line before it is erased with the kill character (control-U),
// so the echo test never scrolls the screen.
constexpr int kKeysPerLine = 60;

volatile sig_atomic_t interrupted = 0;

struct Options {
  long mb = 50;
  long paste_mb = 10;
  int keys = 2000;
  int runs = 3;
  std::set<std::string> only;
  std::string vorn = VORN_BINARY;
};

// The temporary directory that holds everything one run creates.
struct Workspace {
  std::string dir;   // removed at the end, whatever happened
  std::string file;  // the numbered lines that cat prints
  std::string paste;  // numbered lines, each ended by a carriage return as a terminal pastes them
  long lines = 0;
  // Begins the variable put in each contender's environment (followed by "." and
  // its name), so that the processes it leaves running can be found and ended.
  std::string tag;
  std::vector<std::string> env;
};

struct Contender {
  std::string name;
  std::vector<std::string> argv;  // started on the benchmark's pseudo-terminal
  std::vector<std::string> quit;  // takes its server down at the end; may be empty
  // Multiplexers that keep their shells without a terminal: how the terminal is
  // let go (keys typed on it, else a command run, else a SIGTERM to the client)
  // and the command that attaches a new one. Empty attach: not measured.
  std::string detach_keys;
  std::vector<std::string> detach;
  std::vector<std::string> attach;
};

struct Delivery {
  long in_order = 0;  // lines 1..in_order arrived in this order
  long distinct = 0;  // different line numbers seen anywhere in the output
  bool exact = false;  // the output is cat's, byte for byte: nothing lost, nothing added
};

// The figures of one contender; a missing one is printed as "failed".
struct Result {
  std::string name;
  std::string failure;  // why the contender could not be measured; empty if it was
  std::optional<double> cat_seconds;  // median over the runs
  Delivery delivery;                  // of the worst run
  std::optional<double> cpu_seconds;  // per run, of the multiplexer's own processes
  std::optional<long> peak_rss_kb;    // VmHWM, summed over the same processes
  std::optional<double> echo_median_us, echo_p99_us;
  std::optional<double> paste_seconds;  // median over the runs
  bool paste_exact = false;            // the file got the paste byte for byte, every run
  std::optional<double> attach_median_ms, attach_max_ms;  // attach to its first byte
  std::string note;  // how vorn ended, when not cleanly
};

// ---- small helpers ---------------------------------------------------------------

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

// Whether a process is still there (a zombie counts as gone).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

// ---- the processes a contender started -----------------------------------------

std::string comm_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Every live process whose environment holds the text.
std::vector<pid_t> tagged_processes(const std::string& tag) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (!proc) return found;
  while (dirent* entry = readdir(proc)) {
    char* end;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end || pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/environ", std::ios::binary);
    std::string variables((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (variables.find(tag) != std::string::npos && running(static_cast<pid_t>(pid)))
      found.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return found;
}

// The multiplexer's own processes among them: not the shells and commands it runs.
std::vector<pid_t> multiplexer_processes(const std::string& tag) {
  std::vector<pid_t> own;
  for (pid_t pid : tagged_processes(tag)) {
    std::string name = comm_of(pid);
    if (name != "sh" && name != "dash" && name != "cat") own.push_back(pid);
  }
  return own;
}

// User plus system CPU seconds a process has used itself (not its children).
double cpu_seconds_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  size_t paren = line.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream fields(line.substr(paren + 2));
  std::string field;
  double ticks = 0;
  // After the name: state is field 3, utime 14 and stime 15.
  for (int number = 3; number <= 15 && fields >> field; ++number)
    if (number >= 14) ticks += std::stod(field);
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

// SIGKILLs every tagged process and waits until they are gone (or a deadline). The
// sessions' own leaders, our children, are reaped by Session::stop beforehand.
void kill_tagged(const std::string& tag) {
  auto deadline = Clock::now() + 5s;
  for (;;) {
    auto pids = tagged_processes(tag);
    if (pids.empty() || Clock::now() > deadline) return;
    for (pid_t pid : pids) kill(pid, SIGKILL);
    usleep(10000);
  }
}

// Waits for our child to end before the deadline; true if it did.
bool reap_before(pid_t pid, Clock::time_point deadline) {
  for (;;) {
    pid_t done = waitpid(pid, nullptr, WNOHANG);
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (Clock::now() > deadline) return false;
    usleep(2000);
  }
}

// Runs a helper command (a server's quit request) with its output thrown away.
void run_quietly(std::vector<std::string> argv, std::vector<std::string> env) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (pid > 0 && !reap_before(pid, Clock::now() + 5s)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// ---- a contender on a pseudo-terminal ---------------------------------------------

// Follows the control sequences in screen output, so that a search for a typed
// letter sees only text drawn on the screen, never the final byte of a sequence.
class DrawnText {
 public:
  // Whether c is drawn somewhere in bytes (which continue the earlier ones).
  bool contains(std::string_view bytes, char c) {
    bool seen = false;
    for (unsigned char b : bytes) {
      switch (state_) {
        case State::text:
          if (b == 0x1b) state_ = State::escape;
          else if (b == static_cast<unsigned char>(c)) seen = true;
          break;
        case State::escape:
          if (b == '[') state_ = State::csi;
          else if (std::strchr("]P_^X", b)) state_ = State::string;
          else if (b >= 0x20 && b <= 0x2f) state_ = State::intermediate;
          else state_ = State::text;
          break;
        case State::intermediate:  // ESC ( B and the like
          if (b < 0x20 || b > 0x2f) state_ = State::text;
          break;
        case State::csi:
          if (b >= 0x40 && b <= 0x7e) state_ = State::text;
          break;
        case State::string:  // OSC, DCS and friends: up to BEL or ESC backslash
          if (b == 0x07) state_ = State::text;
          else if (b == 0x1b) state_ = State::string_escape;
          break;
        case State::string_escape:
          state_ = b == '\\' ? State::text : State::string;
          break;
      }
    }
    return seen;
  }

 private:
  enum class State { text, escape, intermediate, csi, string, string_escape };
  State state_ = State::text;
};

class Session {
 public:
  Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (master_ >= 0) close(master_);
  }

  // Starts argv as a session leader with a new 80x24 pseudo-terminal as its
  // controlling terminal. Returns an error text, empty on success.
  std::string start(std::vector<std::string> argv, std::vector<std::string> env) {
    winsize size{kRows, kCols, 0, 0};
    int slave;
    if (master_ >= 0) close(master_);
    hung_up_ = false;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) < 0) return std::strerror(errno);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    int report[2];  // learns why exec failed; closes unread when it succeeds
    if (pipe2(report, O_CLOEXEC) < 0) return std::strerror(errno);
    pid_ = fork();
    if (pid_ < 0) return std::strerror(errno);
    if (pid_ == 0) {
      close(report[0]);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0), dup2(slave, 1), dup2(slave, 2);
      if (slave > 2) close(slave);
      signal(SIGPIPE, SIG_DFL);
      auto args = c_strings(argv);
      auto envp = c_strings(env);
      execvpe(args[0], args.data(), envp.data());
      int error = errno;
      (void)!write(report[1], &error, sizeof error);
      _exit(127);
    }
    close(slave);
    close(report[1]);
    int error = 0;
    ssize_t n;
    while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n > 0) return "cannot run " + argv[0] + ": " + std::strerror(error);
    return "";
  }

  pid_t pid() const { return pid_; }

  bool type(std::string_view bytes) { return write_all(master_, bytes, Clock::now() + 3s); }

  // Types bytes as a paste does, as fast as they are taken, while reading what
  // comes back (the echo) into screen(); false if not all were taken in time.
  bool paste(std::string_view bytes, Clock::time_point deadline) {
    char buf[65536];
    while (!bytes.empty()) {
      if (interrupted || Clock::now() > deadline) return false;
      pollfd p{master_, POLLIN | POLLOUT, 0};
      if (poll(&p, 1, 100) < 0 && errno != EINTR) return false;
      if (p.revents & POLLIN) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) screen_.append(buf, static_cast<size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return !(hung_up_ = true);
      } else if (p.revents & (POLLHUP | POLLERR)) {
        return !(hung_up_ = true);
      }
      if (p.revents & POLLOUT) {
        ssize_t n = write(master_, bytes.data(), std::min<size_t>(bytes.size(), sizeof buf));
        if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      }
    }
    return true;
  }

  // Reads until needle shows up in the output after the last match; the output
  // stays in screen() until discard().
  bool wait_for(std::string_view needle, Clock::time_point deadline) {
    for (;;) {
      size_t found = screen_.find(needle, searched_);
      if (found != std::string::npos) {
        searched_ = found + needle.size();
        return true;
      }
      searched_ = screen_.size() >= needle.size() ? std::max(searched_, screen_.size() - needle.size() + 1)
                                                   : searched_;
      char buf[65536];
      ssize_t n = read_before(master_, buf, sizeof buf, deadline);
      if (n < 0) hung_up_ = true;
      if (n <= 0) return false;
      screen_.append(buf, static_cast<size_t>(n));
    }
  }

  // Types one byte and returns the microseconds until it is drawn on the screen.
  std::optional<double> echo_of(char key, DrawnText& drawn) {
    auto deadline = Clock::now() + 3s;
    auto typed = Clock::now();
    if (!type(std::string_view(&key, 1))) return std::nullopt;
    for (;;) {
      char buf[65536];
      ssize_t n = read_before(master_, buf, sizeof buf, deadline);
      if (n < 0) hung_up_ = true;
      if (n <= 0) return std::nullopt;
      if (drawn.contains(std::string_view(buf, static_cast<size_t>(n)), key))
        return seconds_between(typed, Clock::now()) * 1e6;
    }
  }

  // Milliseconds until the first byte comes out, or nothing within the deadline.
  std::optional<double> first_byte_after(Clock::time_point since, Clock::time_point deadline) {
    char buf[65536];
    ssize_t n = read_before(master_, buf, sizeof buf, deadline);
    if (n <= 0) return std::nullopt;
    auto at = Clock::now();
    screen_.append(buf, static_cast<size_t>(n));
    return seconds_between(since, at) * 1e3;
  }

  // Its process has ended and been reaped: only the terminal and screen go.
  void forget() {
    pid_ = -1;
    if (master_ >= 0) close(master_);
    master_ = -1;
    discard();
  }

  // Whether the terminal was hung up: everything on it has ended.
  bool hung_up() const { return hung_up_; }
  const std::string& screen() const { return screen_; }
  void reserve(size_t bytes) { screen_.reserve(bytes); }
  void discard() {
    screen_.clear();
    screen_.shrink_to_fit();
    searched_ = 0;
  }

  // Ends what is left of its process group; when asked to be gentle, first gives it
  // a SIGTERM and a few seconds to end by itself, and says whether it did.
  bool stop(bool gently) {
    if (pid_ <= 0) return true;
    bool ended = false;
    if (gently) {
      kill(pid_, SIGTERM);
      ended = reap_before(pid_, Clock::now() + 3s);
    }
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (master_ >= 0) close(master_);
    master_ = -1;
    return ended;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
  size_t searched_ = 0;  // screen_ before this holds no match still to be found
  bool hung_up_ = false;
};

// The end of some screen output, with control bytes shown as \xNN.
std::string visible_tail(std::string_view output, size_t length) {
  if (output.size() > length) output.remove_prefix(output.size() - length);
  std::string text;
  for (unsigned char c : output) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    text += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return text;
}

// Runs an echo command whose output differs from its typed text, so that seeing the
// output proves the shell has read everything typed before it.
bool sync(Session& session, int& counter, std::chrono::milliseconds timeout) {
  std::string number = std::to_string(++counter);
  if (!session.type("echo SY''NC" + number + "Q\r")) return false;
  return session.wait_for("SYNC" + number + "Q", Clock::now() + timeout);
}

// Waits until the contender's shell answers. A multiplexer may throw away what is
// typed before it has set its terminal up, so the first probes are repeated.
// Returns an error text, empty when the shell answered.
std::string wait_until_ready(Session& session, int& counter) {
  auto deadline = Clock::now() + 20s;
  bool ready = false;
  while (!ready && !session.hung_up() && !interrupted && Clock::now() < deadline) ready = sync(session, counter, 1s);
  // Earlier probes may still be on their way: this one comes after all of them.
  if (ready) ready = sync(session, counter, 10s);
  std::string error;
  if (!ready) error = interrupted ? "interrupted" : session.hung_up() ? "ended at start" : "no answer from its shell";
  if (!ready && !session.screen().empty()) error += "; it wrote: " + visible_tail(session.screen(), 160);
  session.discard();
  return error;
}

// ---- the two measurements -------------------------------------------------------

// Types keys one at a time, each after the previous one's echo, and returns the
// echo times of all but the first key of each line (that one also waits for the
// line's erasure to be drawn). A warm-up line, not counted, can come first.
std::optional<std::vector<double>> echo_latencies(Session& session, int keys, bool warm_up) {
  std::vector<double> micros;
  DrawnText drawn;
  for (int line = warm_up ? 0 : 1; static_cast<int>(micros.size()) < keys; ++line) {
    for (int k = 0; k < kKeysPerLine; ++k) {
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

// Times one cat of the file, from the carriage return to the marker echoed after
// it; the output stays in the session's screen.
std::string marker_of(int run) { return "DONE" + std::to_string(run) + "Q"; }

std::optional<double> time_cat(Session& session, const Workspace& work, int run, double timeout_s) {
  std::string number = std::to_string(run);
  session.discard();
  // Type the command first: its echo is not part of the time.
  if (!session.type("cat " + work.file + "; echo DO''NE" + number + "Q")) return std::nullopt;
  if (!session.wait_for("''NE" + number + "Q", Clock::now() + 10s)) return std::nullopt;
  session.discard();
  session.reserve(work.lines * (kLineBytes + 1) + (1 << 20));
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
  auto start = Clock::now();
  if (!session.type("\r")) return std::nullopt;
  if (!session.wait_for(marker_of(run), deadline)) return std::nullopt;
  return seconds_between(start, Clock::now());
}

// Times one paste into `cat > file`: from its first byte to the marker echoed
// once cat has ended (control-D after the paste); the file is then compared
// with the paste, byte for byte, each carriage return read as a line feed.
std::string paste_marker_of(int run) { return "PASTED" + std::to_string(run) + "Q"; }

std::optional<double> time_paste(Session& session, const Workspace& work, int run, double timeout_s,
                                 bool& exact) {
  std::string number = std::to_string(run);
  std::string target = work.dir + "/pasted.txt";
  std::remove(target.c_str());
  session.discard();
  if (!session.type("cat > " + target + "; echo PA''STED" + number + "Q\r")) return std::nullopt;
  if (!session.wait_for("''STED" + number + "Q", Clock::now() + 10s)) return std::nullopt;
  session.reserve(work.paste.size() + (1 << 20));
  auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
  auto start = Clock::now();
  if (!session.paste(work.paste, deadline) || !session.paste("\x04", deadline)) return std::nullopt;
  if (!session.wait_for(paste_marker_of(run), deadline)) return std::nullopt;
  double seconds = seconds_between(start, Clock::now());
  std::ifstream in(target, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  exact = got.size() == work.paste.size();
  for (size_t i = 0; exact && i < got.size(); ++i)
    exact = got[i] == (work.paste[i] == '\r' ? '\n' : work.paste[i]);
  std::remove(target.c_str());
  session.discard();
  return seconds;
}

// Line n of the file, ending in the given line end; returns its length.
int format_line(char* line, size_t size, long n, const char* end) {
  return std::snprintf(line, size, "%08ld %.*s%s", n, static_cast<int>(kFiller.size()), kFiller.data(), end);
}

// Whether output holds the whole file as the terminal shows it (each line feed made
// CR LF), followed at once by the marker.
bool exact_copy(std::string_view output, long lines, std::string_view marker) {
  char line[kLineBytes + 8];
  size_t at = output.find(std::string_view(line, static_cast<size_t>(format_line(line, sizeof line, 1, "\r\n"))));
  if (at == std::string_view::npos) return false;
  for (long n = 1; n <= lines; ++n) {
    auto length = static_cast<size_t>(format_line(line, sizeof line, n, "\r\n"));
    if (output.substr(at, length) != std::string_view(line, length)) return false;
    at += length;
  }
  return output.substr(at, marker.size()) == marker;
}

// Which of the file's lines reached the screen, wherever they were drawn.
Delivery count_lines(std::string_view output, long lines, std::string_view marker) {
  Delivery delivery;
  std::vector<bool> seen(static_cast<size_t>(lines) + 1);
  long next = 1;
  const char* begin = output.data();
  const char* end = begin + output.size();
  const char* at = begin;
  while (const char* found = static_cast<const char*>(memmem(at, end - at, kFiller.data(), kFiller.size()))) {
    at = found + kFiller.size();
    if (found - begin < 9 || found[-1] != ' ') continue;
    long number = 0;
    bool digits = true;
    for (const char* d = found - 9; d < found - 1; ++d) {
      digits = digits && *d >= '0' && *d <= '9';
      number = number * 10 + (*d - '0');
    }
    if (!digits || number < 1 || number > lines) continue;
    if (!seen[number]) seen[number] = true, ++delivery.distinct;
    if (number == next) ++next;
  }
  delivery.in_order = next - 1;
  delivery.exact = delivery.in_order == lines && exact_copy(output, lines, marker);
  return delivery;
}

// ---- the contenders, taking turns ----------------------------------------------

// A contender under measurement. All of them stay up for the whole run and take
// turns, so that a change in the machine's load falls on each of them alike.
struct Entry {
  Contender contender;
  std::string tag;  // in this contender's environment alone
  Session session;
  int counter = 0;  // numbers its shell's sync probes
  Result result;
  std::vector<double> echo_micros, cat_seconds, paste_seconds;
  double cpu_seconds = 0;  // over all its cat runs
  bool all_exact = true;
  bool all_pasted_exact = true;
  bool live() const { return result.failure.empty() && !interrupted; }
};

bool is_vorn(const Entry& entry) { return entry.contender.name.rfind("vorn", 0) == 0; }
bool is_uw(const Entry& entry) { return entry.contender.name == "vorn-uw"; }
bool is_session(const Entry& entry) { return entry.contender.name == "vorn-session"; }

std::vector<pid_t> own_processes(const Entry& entry) {
  if (entry.contender.name == "direct") return {};
  // Plain vorn is one process (its shells are not vorn); a session is its program
  // and its attach command.
  if (is_vorn(entry) && !is_session(entry)) return {entry.session.pid()};
  return multiplexer_processes(entry.tag + '\0');
}

// Lets the terminal go, waits until its client has ended, then attaches a new
// terminal and times it to the first byte the multiplexer draws there. Returns
// an error text, empty on success.
std::string reattach(Entry& entry, const Workspace& work, std::vector<double>& ms) {
  const Contender& c = entry.contender;
  if (!c.detach_keys.empty())
    entry.session.type(c.detach_keys);
  else if (!c.detach.empty())
    run_quietly(c.detach, work.env);
  else
    kill(entry.session.pid(), SIGTERM);
  if (!reap_before(entry.session.pid(), Clock::now() + 5s)) return "its client did not detach";
  entry.session.forget();
  auto env = work.env;
  env.push_back(entry.tag);
  auto since = Clock::now();
  std::string error = entry.session.start(c.attach, env);
  if (!error.empty()) return error;
  auto first = entry.session.first_byte_after(since, Clock::now() + 5s);
  if (!first) return "nothing on the screen within 5 s of attaching";
  ms.push_back(*first);
  return wait_until_ready(entry.session, entry.counter);
}

void start(Entry& entry, const Workspace& work, int attaches) {
  std::fprintf(stderr, "%s: starting\n", entry.contender.name.c_str());
  auto env = work.env;
  env.push_back(entry.tag);
  entry.result.failure = entry.session.start(entry.contender.argv, env);
  if (entry.live()) entry.result.failure = wait_until_ready(entry.session, entry.counter);
  if (entry.contender.attach.empty()) return;
  // What is measured afterwards goes through a terminal attached anew.
  std::vector<double> ms;
  for (int i = 0; i < attaches && entry.live(); ++i) entry.result.failure = reattach(entry, work, ms);
  if (!entry.live()) return;
  entry.result.attach_median_ms = median(ms);
  entry.result.attach_max_ms = *std::max_element(ms.begin(), ms.end());
}

void echo_turn(Entry& entry, int keys, bool first) {
  auto micros = echo_latencies(entry.session, keys, first);
  if (!micros) {
    entry.result.failure = interrupted ? "interrupted" : "no echo within 3 s";
    return;
  }
  entry.echo_micros.insert(entry.echo_micros.end(), micros->begin(), micros->end());
}

// What the contender showed of the file. In UW mode that is what a UW terminal
// shows in window 1, and it is exact only if the stream kept to the protocol.
Delivery delivered(Entry& entry, const Workspace& work, int run) {
  if (!is_uw(entry)) return count_lines(entry.session.screen(), work.lines, marker_of(run));
  e2e::UwPeer terminal(1);  // the window of process 1 is still selected
  terminal.feed(entry.session.screen());
  Delivery delivery = count_lines(terminal.window(1), work.lines, marker_of(run));
  if (!terminal.errors().empty()) {
    delivery.exact = false;
    entry.result.note = std::to_string(terminal.errors().size()) + " protocol error(s), first " +
                        terminal.errors().front();
  }
  return delivery;
}

void paste_turn(Entry& entry, const Workspace& work, int run, double timeout_s) {
  bool exact = false;
  auto seconds = time_paste(entry.session, work, run, timeout_s, exact);
  if (!seconds) {
    entry.result.failure = interrupted              ? "interrupted"
                           : entry.session.hung_up() ? "ended during the paste"
                                                     : "paste not taken within " +
                                                           std::to_string(static_cast<int>(timeout_s)) + " s";
    return;
  }
  entry.paste_seconds.push_back(*seconds);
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
  Delivery delivery = delivered(entry, work, run);
  entry.all_exact = entry.all_exact && delivery.exact;
  if (run == 1 || delivery.distinct < entry.result.delivery.distinct) entry.result.delivery = delivery;
  entry.result.delivery.exact = entry.all_exact;
  entry.session.discard();
  if (!sync(entry.session, entry.counter, 30s)) entry.result.failure = "no prompt after cat";
}

// Runs the turns: first the keystrokes, split into one share per round, then the
// cat runs; the figures go into each entry's result.
void measure(std::vector<std::unique_ptr<Entry>>& entries, const Workspace& work, const Options& options) {
  for (int round = 1; round <= options.runs; ++round) {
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
  double paste_timeout_s = 30 + 10.0 * options.paste_mb;
  for (int round = 1; round <= options.runs; ++round) {
    std::fprintf(stderr, "paste, round %d of %d\n", round, options.runs);
    for (auto& entry : entries)
      if (entry->live() && !is_uw(*entry)) paste_turn(*entry, work, round, paste_timeout_s);
  }
  for (auto& entry : entries) {
    if (!entry->live() || entry->paste_seconds.empty()) continue;
    entry->result.paste_seconds = median(entry->paste_seconds);
    entry->result.paste_exact = entry->all_pasted_exact;
  }
  double timeout_s = 30 + 3.0 * options.mb;
  for (int round = 1; round <= options.runs; ++round) {
    std::fprintf(stderr, "cat, round %d of %d\n", round, options.runs);
    for (auto& entry : entries)
      if (entry->live()) cat_turn(*entry, work, round, timeout_s);
  }
  for (auto& entry : entries) {
    if (!entry->live()) continue;
    entry->result.cat_seconds = median(entry->cat_seconds);
    auto own = own_processes(*entry);
    if (own.empty()) continue;
    entry->result.cpu_seconds = entry->cpu_seconds / options.runs;
    long rss = 0;
    for (pid_t pid : own) rss += peak_rss_kb_of(pid);
    entry->result.peak_rss_kb = rss;
  }
}

// Ends the contender and everything it started; for vorn, notes whether it ended on
// its own and left nothing behind.
void finish(Entry& entry, const Workspace& work) {
  if (interrupted && entry.result.failure.empty()) entry.result.failure = "interrupted";
  if (!entry.contender.quit.empty()) run_quietly(entry.contender.quit, work.env);
  bool ended = entry.session.stop(is_vorn(entry));
  std::string& note = entry.result.note;
  if (is_vorn(entry)) {
    if (!ended) note += (note.empty() ? "" : "; ") + std::string("did not end on SIGTERM within 3 s");
    auto deadline = Clock::now() + 3s;
    while (!tagged_processes(entry.tag + '\0').empty() && Clock::now() < deadline) usleep(10000);
    if (auto left = tagged_processes(entry.tag + '\0').size())
      note += (note.empty() ? "" : "; ") + std::to_string(left) + " process(es) left behind";
  }
  kill_tagged(entry.tag + '\0');
}

// ---- set-up and report ------------------------------------------------------------

std::string make_file(const std::string& path, long mb, long& lines) {
  lines = mb * 1024 * 1024 / static_cast<long>(kLineBytes);
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return std::strerror(errno);
  char line[kLineBytes + 8];
  for (long n = 1; n <= lines; ++n) std::fwrite(line, 1, static_cast<size_t>(format_line(line, sizeof line, n, "\n")), out);
  return std::fclose(out) == 0 ? "" : std::strerror(errno);
}

std::string make_workspace(Workspace& work, const Options& options) {
  char dir[] = "/tmp/vbench.XXXXXX";
  if (!mkdtemp(dir)) return std::string("mkdtemp: ") + std::strerror(errno);
  work.dir = dir;
  for (const char* sub : {"/home", "/run", "/run/screen"})
    if (mkdir((work.dir + sub).c_str(), 0700) < 0) return std::string("mkdir: ") + std::strerror(errno);
  work.file = work.dir + "/lines.txt";
  work.tag = "VORN_BENCH_TAG=" + std::to_string(getpid()) + "." + work.dir.substr(work.dir.size() - 6);
  work.env = {
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "HOME=" + work.dir + "/home",
      "SHELL=/bin/sh",
      "TERM=xterm",
      "LANG=C.UTF-8",
      "PS1=<A> ",
      "XDG_RUNTIME_DIR=" + work.dir + "/run",
      "TMUX_TMPDIR=" + work.dir + "/run",
      "SCREENDIR=" + work.dir + "/run/screen",
      "SYSSCREENRC=/dev/null",
      work.tag,
  };
  std::fprintf(stderr, "writing %ld MB of numbered lines...\n", options.mb);
  char line[kLineBytes + 8];
  long paste_lines = options.paste_mb * 1024 * 1024 / static_cast<long>(kLineBytes);
  work.paste.reserve(static_cast<size_t>(paste_lines) * kLineBytes);
  for (long n = 1; n <= paste_lines; ++n) work.paste.append(line, static_cast<size_t>(format_line(line, sizeof line, n, "\r")));
  return make_file(work.file, options.mb, work.lines);
}

std::vector<Contender> contenders(const Workspace& work, const Options& options) {
  std::string name = "bench" + std::to_string(getpid());
  std::string dtach_socket = work.dir + "/run/dtach.sock";
  return {
      {"direct", {"/bin/sh", "-i"}, {}, "", {}, {}},
      {"vorn", {options.vorn, "--start-process=a", "--begin-prompt=<", "--end-prompt=> "}, {}, "", {}, {}},
      {"vorn-session",
       {options.vorn, "--session=" + name, "--start-process=a", "--begin-prompt=<", "--end-prompt=> "},
       {},
       "\x1c\x04",
       {},
       {options.vorn, "attach", name}},
      {"vorn-uw", {options.vorn, "--uw", "--start-process=1", "--begin-prompt=<", "--end-prompt=> "}, {}, "", {}, {}},
      {"tmux",
       {"tmux", "-f", "/dev/null", "-L", name, "new-session", "sh", ";", "set-option", "-g", "status", "off"},
       {"tmux", "-L", name, "kill-server"},
       "",
       {"tmux", "-L", name, "detach-client"},
       {"tmux", "-L", name, "attach-session"}},
      {"screen",
       {"screen", "-q", "-c", "/dev/null", "-S", name, "sh"},
       {"screen", "-S", name, "-X", "quit"},
       "",
       {"screen", "-S", name, "-X", "detach"},
       {"screen", "-q", "-c", "/dev/null", "-r", name}},
      {"dtach",
       {"dtach", "-c", dtach_socket, "-E", "-z", "-r", "none", "sh"},
       {},
       "",
       {},
       {"dtach", "-a", dtach_socket, "-E", "-z", "-r", "none"}},
  };
}

std::string ratio(std::optional<double> value, std::optional<double> base) {
  if (!value || !base || *base <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2fx", *value / *base);
  return text;
}

const Result* find(const std::vector<Result>& results, const std::string& name) {
  for (const auto& r : results)
    if (r.name == name && r.failure.empty()) return &r;
  return nullptr;
}

void print_throughput(const std::vector<Result>& results, const Workspace& work, const Options& options) {
  const Result* direct = find(results, "direct");
  std::printf("\nThroughput: cat of a %ld MB file (%ld lines), median of %d run%s\n", options.mb, work.lines,
              options.runs, options.runs == 1 ? "" : "s");
  std::printf("%-12s %9s %9s %6s %15s %17s %7s %10s\n", "", "seconds", "x direct", "exact", "lines in order",
              "distinct lines", "CPU s", "peak RSS");
  for (const auto& r : results) {
    if (!r.cat_seconds) {
      std::printf("%-12s failed: %s\n", r.name.c_str(), r.failure.c_str());
      continue;
    }
    char cpu[16] = "-", rss[16] = "-", order[32], distinct[32];
    if (r.cpu_seconds) std::snprintf(cpu, sizeof cpu, "%.2f", *r.cpu_seconds);
    if (r.peak_rss_kb) std::snprintf(rss, sizeof rss, "%.2f MB", *r.peak_rss_kb / 1024.0);
    std::snprintf(order, sizeof order, "%s%ld", r.delivery.in_order == work.lines ? "all " : "", r.delivery.in_order);
    std::snprintf(distinct, sizeof distinct, "%ld (%.1f%%)", r.delivery.distinct,
                  100.0 * r.delivery.distinct / work.lines);
    std::printf("%-12s %9.3f %9s %6s %15s %17s %7s %10s\n", r.name.c_str(), *r.cat_seconds,
                ratio(r.cat_seconds, direct ? direct->cat_seconds : std::nullopt).c_str(),
                r.delivery.exact ? "yes" : "no", order, distinct, cpu, rss);
  }
}

void print_echo(const std::vector<Result>& results, const Options& options) {
  const Result* direct = find(results, "direct");
  std::printf("\nKeystroke echo: %d keys, one at a time, microseconds\n", options.keys);
  std::printf("%-12s %9s %9s %9s %9s\n", "", "median", "p99", "x direct", "p99 x");
  for (const auto& r : results) {
    if (!r.echo_median_us) {
      std::printf("%-12s failed: %s\n", r.name.c_str(), r.failure.c_str());
      continue;
    }
    std::printf("%-12s %9.1f %9.1f %9s %9s\n", r.name.c_str(), *r.echo_median_us, *r.echo_p99_us,
                ratio(r.echo_median_us, direct ? direct->echo_median_us : std::nullopt).c_str(),
                ratio(r.echo_p99_us, direct ? direct->echo_p99_us : std::nullopt).c_str());
  }
}

void print_paste(const std::vector<Result>& results, const Options& options) {
  const Result* direct = find(results, "direct");
  std::printf("\nPaste: %ld MB typed into cat > file, median of %d run%s\n", options.paste_mb, options.runs,
              options.runs == 1 ? "" : "s");
  std::printf("%-12s %9s %9s %9s %6s\n", "", "seconds", "MB/s", "x direct", "exact");
  for (const auto& r : results) {
    if (!r.paste_seconds) {
      if (!r.failure.empty()) std::printf("%-12s failed: %s\n", r.name.c_str(), r.failure.c_str());
      continue;  // vorn-uw is not pasted into
    }
    std::printf("%-12s %9.3f %9.1f %9s %6s\n", r.name.c_str(), *r.paste_seconds, options.paste_mb / *r.paste_seconds,
                ratio(r.paste_seconds, direct ? direct->paste_seconds : std::nullopt).c_str(),
                r.paste_exact ? "yes" : "no");
  }
}

void print_attach(const std::vector<Result>& results, const Options& options) {
  std::printf("\nAttach: a new terminal attached to a detached session, to the first byte on its screen,\n"
              "milliseconds over %d attach(es)\n", options.runs);
  std::printf("%-12s %9s %9s\n", "", "median", "worst");
  for (const auto& r : results) {
    if (r.name != "vorn-session" && r.name != "tmux" && r.name != "screen" && r.name != "dtach") continue;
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
  const Result* plain = find(results, "vorn");
  if (session->cat_seconds && plain && plain->cat_seconds)
    std::printf("  cat within 5%% of a plain run: %.3f s vs %.3f s, %.2fx: %s\n", *session->cat_seconds,
                *plain->cat_seconds, *session->cat_seconds / *plain->cat_seconds,
                verdict(*session->cat_seconds <= 1.05 * *plain->cat_seconds));
  if (session->echo_median_us && plain && plain->echo_median_us)
    std::printf("  echo median within 5%% of a plain run: %.1f vs %.1f us, %.2fx: %s\n", *session->echo_median_us,
                *plain->echo_median_us, *session->echo_median_us / *plain->echo_median_us,
                verdict(*session->echo_median_us <= 1.05 * *plain->echo_median_us));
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
  if (session->cat_seconds)
    std::printf("  every byte delivered: %s: %s\n",
                session->delivery.exact ? "output is cat's byte for byte" : "output differs from cat's",
                verdict(session->delivery.exact));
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
    if (vorn->peak_rss_kb)
      std::printf("  peak RSS under 2 MB: %.2f MB: %s\n", *vorn->peak_rss_kb / 1024.0,
                  verdict(*vorn->peak_rss_kb < 2048));
  }
  if (vorn->paste_seconds) {
    std::printf("  paste delivered byte for byte: %s\n", verdict(vorn->paste_exact));
    if (direct && direct->paste_seconds)
      std::printf("  paste at least half direct's rate: %.2fx direct's time: %s\n",
                  *vorn->paste_seconds / *direct->paste_seconds,
                  verdict(*vorn->paste_seconds <= 2 * *direct->paste_seconds));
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
  if (!uw->cat_seconds) return;
  auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
  if (const Result* plain = find(results, "vorn"))
    std::printf("  within 1.15x of plain mode: %.3f s vs %.3f s, %.2fx: %s\n", *uw->cat_seconds,
                *plain->cat_seconds, *uw->cat_seconds / *plain->cat_seconds,
                verdict(*uw->cat_seconds <= 1.15 * *plain->cat_seconds));
  std::printf("  every byte exactly once in its window: %s, lines in order %ld of %ld: %s\n",
              uw->delivery.exact ? "window 1 is cat's output byte for byte" : "window 1 differs from cat's",
              uw->delivery.in_order, work.lines, verdict(uw->delivery.exact));
}

void usage() {
  std::fprintf(stderr,
               "usage: vorn_bench [--mb N] [--paste-mb N] [--keys N] [--runs N] [--only NAME[,NAME...]] [--vorn PATH]\n"
               "  names: direct vorn vorn-session vorn-uw tmux screen dtach\n");
}

std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i], value;
    size_t eq = arg.find('=');
    if (eq != std::string::npos) value = arg.substr(eq + 1), arg.resize(eq);
    else if (i + 1 < argc) value = argv[++i];
    else return std::nullopt;
    char* end;
    long number = std::strtol(value.c_str(), &end, 10);
    bool numeric = !value.empty() && !*end && number > 0;
    if (arg == "--mb" && numeric) options.mb = number;
    else if (arg == "--paste-mb" && numeric) options.paste_mb = number;
    else if (arg == "--keys" && numeric) options.keys = static_cast<int>(number);
    else if (arg == "--runs" && numeric) options.runs = static_cast<int>(number);
    else if (arg == "--vorn") options.vorn = value;
    else if (arg == "--only") {
      std::istringstream names(value);
      for (std::string name; std::getline(names, name, ',');) options.only.insert(name);
    } else return std::nullopt;
  }
  return options;
}

void on_signal(int) { interrupted = 1; }

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (!options) {
    usage();
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = on_signal;  // no SA_RESTART: a wait in poll returns at once
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Workspace work;
  std::string error = make_workspace(work, *options);
  std::vector<Result> results;
  if (error.empty()) {
    std::printf("vorn_bench: %ld MB file, %dx%d pseudo-terminals, %d cat run(s), %d keystrokes\n", options->mb, kCols,
                kRows, options->runs, options->keys);
    std::vector<std::unique_ptr<Entry>> entries;
    for (const auto& contender : contenders(work, *options)) {
      if (!options->only.empty() && !options->only.count(contender.name)) continue;
      entries.push_back(std::make_unique<Entry>());
      entries.back()->contender = contender;
      entries.back()->result.name = contender.name;
      entries.back()->tag = work.tag + "." + contender.name;
      if (!interrupted) start(*entries.back(), work, options->runs);
    }
    measure(entries, work, *options);
    for (auto& entry : entries) {
      finish(*entry, work);
      results.push_back(entry->result);
    }
    print_throughput(results, work, *options);
    print_echo(results, *options);
    print_paste(results, *options);
    print_goals(results, work);
    print_uw_goals(results, work);
    print_attach(results, *options);
    print_session_goals(results);
  }
  if (!work.tag.empty()) kill_tagged(work.tag + ".");
  std::error_code ignored;
  if (!work.dir.empty()) std::filesystem::remove_all(work.dir, ignored);
  if (!error.empty()) {
    std::fprintf(stderr, "vorn_bench: %s\n", error.c_str());
    return 1;
  }
  return interrupted ? 130 : 0;
}
