// The end-to-end harness: one program on one new pseudo-terminal, watched
// from the master side, with the slave kept open so the terminal's modes can
// be read at any time and so the output never ends in a hang-up.
#include "tests/e2e/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Written through the slave after the program has ended: once it comes out
// of the master, everything the program wrote before it has come out too.
constexpr std::string_view kDrainMarker = "<<e2e:drained>>";

// Main processes of the sessions alive in this test, so one session never
// counts another's processes as its own.
std::set<pid_t>& live_mains() {
  // Shared by every Session in the process: start() adds the program's pid, and pump() or the
  // destructor removes it once the program has been reaped.
  static std::set<pid_t> pids;
  return pids;
}

// Ends the whole test run, not just one test. The message prints errno, so `ok` must come from a
// call that sets it, with nothing in between that could change it.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "e2e harness: %s: %s\n", what, std::strerror(errno));
    std::abort();
  }
}

// read_available() reads until the descriptor would block, so each descriptor given to it must
// pass through here first; on a blocking one it would hang.
void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  check(flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0, "fcntl");
}

// Appends what can be read from `fd` now; false once it is at its end.
bool read_available(int fd, std::string& into) {
  // Empties the descriptor completely, even when more than one chunk is waiting. Having nothing
  // left for now counts as true; only end of file or a real error gives false.
  char chunk[65536];
  for (;;) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n > 0) {
      into.append(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // end of file, or EIO on a master whose slave is gone
  }
}

// Turns a point in time into a poll() timeout from 0 to 60000. A time already past gives 0, since
// a negative timeout would make poll() wait forever; 90 s left gives 60000, and the callers' loops
// wait again.
int remaining_ms(Clock::time_point until) {
  auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
}

struct ProcInfo {
  pid_t ppid = 0;
  char state = '?';
};

// Every process on the machine with its parent and state.
std::map<pid_t, ProcInfo> process_table() {
  // A snapshot read one process at a time, so a parent may be absent from it although its child is
  // listed. The map is ordered by pid.
  std::map<pid_t, ProcInfo> table;
  DIR* proc = opendir("/proc");
  if (!proc) return table;
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Keeps only entries that are numbers throughout: "self" parses as 0 and is skipped, and "12x"
    // stops before its end.
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    // A process may end between the directory read and this open; it is then left out.
    if (!std::getline(stat, line)) continue;
    // The command name may hold spaces and parentheses: fields follow the last ')'.
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    // For "42 (a) b) S 7 ..." the text after the last parenthesis is " S 7 ...", which gives state
    // S and parent 7.
    std::istringstream rest(line.substr(close + 1));
    ProcInfo info;
    rest >> info.state >> info.ppid;
    table[static_cast<pid_t>(pid)] = info;
  }
  closedir(proc);
  return table;
}

std::string command_line(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The kernel separates the arguments with NUL bytes, which would be unreadable in a failure
  // message. A zombie or a vanished process gives an empty string.
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

}  // namespace

// Keeps the low five bits, so both cases of a letter give the same byte, and a backslash (0x5c)
// gives 0x1c, the same byte as kCmd.
std::string ctl(char c) { return std::string(1, static_cast<char>(c & 0x1f)); }

std::vector<std::string> with_prompt(std::vector<std::string> args) {
  args.insert(args.end(), kPrompt.begin(), kPrompt.end());
  return args;
}

std::string msg(std::string_view text) { return kBos + std::string(text) + kCeoln; }

// Lines end in "\r\n" because the terminal's output processing puts a carriage return before each
// newline. When `from` is greater than `to` the result is empty.
std::string seq_output(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += std::to_string(i) + "\r\n";
  return out;
}

// For 'A' with the defaults the text is "[Starting subprocess A...", kCeol, "done; now in process
// Ab, sh]", kCeol and a lone carriage return, so whatever is printed next starts on the same line.
std::string started(char letter, char mode, bool top_level) {
  std::string kind = top_level ? "top-level process " : "subprocess ";
  std::string image = top_level ? "<TOP>" : kShellName;
  return kBos + "[Starting " + kind + letter + "..." + kCeol + "done; now in process " + letter +
         mode + ", " + image + "]" + kCeol + "\r";
}

std::string switched(char letter, char mode, bool clear) {
  return (clear ? kClr : kBos) + "[Switch to process " + letter + mode + ", " + kShellName + "]" +
         kCeoln;
}

// Adding 32 makes an upper-case ASCII letter lower-case ('A' is 65, 'a' is 97), so `letter` must
// be upper-case. The tail is a function of its own, so a test can match it without knowing the
// byte count.
std::string ran_on(char letter, long long bytes) {
  return kBos + "[Process " + letter + ": " + std::to_string(bytes) +
         ran_on_tail(static_cast<char>(letter + 32));
}

std::string ran_on_tail(char lower_letter) {
  return std::string(" more bytes in its history: vorn history ") + lower_letter + "]" + kCeoln;
}

std::string escape(std::string_view bytes) {
  std::string out;
  // The bytes are taken as unsigned: as a negative char, 0xc3 would be widened and printed as
  // "\xffffffc3" cut to the buffer, not as "\xc3". Backslashes are doubled so that a literal one
  // can't be mistaken for an escape.
  for (unsigned char c : bytes) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

void PrintTo(Input input, std::ostream* os) {
  *os << (input == Input::terminal ? "terminal" : input == Input::pipe ? "pipe" : "dev_null");
}

std::string describe(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (out.empty() ? "" : " ") + escape(a);
  return out.empty() ? "(none)" : out;
}

testing::AssertionResult same_state(const TermState& a, const TermState& b) {
  std::ostringstream diff;
  // Records a field only when the two values differ, so an empty `diff` at the end means equality.
  // Widening to unsigned long makes the control characters print as numbers.
  auto field = [&](const char* name, unsigned long x, unsigned long y) {
    if (x != y) diff << " " << name << ": 0x" << std::hex << x << " vs 0x" << y << std::dec;
  };
  field("c_iflag", a.modes.c_iflag, b.modes.c_iflag);
  field("c_oflag", a.modes.c_oflag, b.modes.c_oflag);
  field("c_cflag", a.modes.c_cflag, b.modes.c_cflag);
  field("c_lflag", a.modes.c_lflag, b.modes.c_lflag);
  field("c_line", a.modes.c_line, b.modes.c_line);
  for (int i = 0; i < NCCS; ++i) {
    std::string name = "c_cc[" + std::to_string(i) + "]";
    field(name.c_str(), a.modes.c_cc[i], b.modes.c_cc[i]);
  }
  field("ispeed", cfgetispeed(&a.modes), cfgetispeed(&b.modes));
  field("ospeed", cfgetospeed(&a.modes), cfgetospeed(&b.modes));
  field("ws_row", a.size.ws_row, b.size.ws_row);
  field("ws_col", a.size.ws_col, b.size.ws_col);
  field("ws_xpixel", a.size.ws_xpixel, b.size.ws_xpixel);
  field("ws_ypixel", a.size.ws_ypixel, b.size.ws_ypixel);
  if (diff.str().empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "terminal states differ:" << diff.str();
}

Session::Session(Options options) : options_(std::move(options)) {
  // Processes the program leaves behind are reparented here, so they can be
  // seen and cleaned up.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // mkdtemp() writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char root[] = "/tmp/vorn-e2e-XXXXXX";
  check(mkdtemp(root) != nullptr, "mkdtemp");
  root_ = root;
  home_ = root_ + "/home";
  dir_ = root_ + "/work";
  run_ = root_ + "/run";
  for (const std::string& d : {home_, dir_, run_}) check(mkdir(d.c_str(), 0700) == 0, "mkdir");
  if (!options_.no_terminal) {
    // The size is set as the terminal is created, so the program finds it from its first query. It
    // is read from the options here, at construction; later changes go through resize().
    winsize size{};
    size.ws_row = options_.rows;
    size.ws_col = options_.cols;
    check(openpty(&master_, &slave_, nullptr, nullptr, &size) == 0, "openpty");
    // The program should hold the terminal only as its descriptors 0 to 2. If it inherited a copy
    // of the master, closing ours in hang_up() would not hang up the terminal.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    set_nonblocking(master_);
  }
}

Session::~Session() {
  // The program itself goes first. A killed child stays a zombie until waited for, so this wait
  // collects it and its pid can't be reused before then.
  if (running()) {
    kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
    status_ = st;
  }
  live_mains().erase(pid_);
  // Whatever the program left running goes too.
  auto until = Clock::now() + std::chrono::seconds(2);
  for (;;) {
    reap_children();
    auto left = descendants();
    if (left.empty() || Clock::now() > until) break;
    // Children of a process killed here are reparented to this process, so the next round finds
    // them too. The loop ends when none are left or after about two seconds.
    for (pid_t p : left) kill(p, SIGKILL);
    pump(Clock::now() + milliseconds(10));
  }
  for (int fd : {master_, slave_, err_read_, out_read_, in_write_, pidfd_})
    if (fd >= 0) close(fd);
  if (!std::getenv("E2E_KEEP")) {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test run. Setting E2E_KEEP, even to an empty value, keeps the directory.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
}

std::vector<std::string> Session::environment() const {
  std::vector<std::pair<std::string, std::string>> env = {
      {"HOME", home_}, {"SHELL", "/bin/sh"},  {"PATH", "/usr/bin:/bin"},
      {"TERM", "vt100"}, {"LANG", "C"},     {"XDG_RUNTIME_DIR", run_},
  };
  // Sanitizer settings of the test run reach the program too.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* value = std::getenv(name)) env.emplace_back(name, value);
  // Each option first removes an entry of the same name, so an override replaces the base value
  // and names don't repeat. {"TERM", "dumb"} replaces vt100, while {"LANG", nullopt} leaves LANG
  // unset. Of two options with one name, the later wins.
  for (const auto& [name, value] : options_.env) {
    auto same = [&](const auto& entry) { return entry.first == name; };
    env.erase(std::remove_if(env.begin(), env.end(), same), env.end());
    if (value) env.emplace_back(name, *value);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

void Session::start() {
  std::vector<std::string> args = {options_.program};
  args.insert(args.end(), options_.args.begin(), options_.args.end());
  std::vector<std::string> env = environment();
  // These arrays point into the strings of `args` and `env`, which must stay unchanged until
  // execve(). They are built before the fork, so the child has no memory to allocate.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A value of -1 marks a pipe this run doesn't use; both the child and the parent test for it
  // below.
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  if (options_.input == Input::pipe) check(pipe2(in_pipe, O_CLOEXEC) == 0, "pipe");
  if (options_.no_terminal) check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
  if (options_.no_terminal || options_.stderr_to_pipe)
    check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  check(null_fd >= 0, "open /dev/null");

  pid_ = fork();
  check(pid_ >= 0, "fork");
  if (pid_ == 0) {
    // Blocked and ignored signals survive exec, so without this reset the program would start with
    // whatever the test runner had set. SIGKILL and SIGSTOP refuse the change, which does no harm.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    // Only a session leader without a controlling terminal can acquire one, so this must come
    // before TIOCSCTTY. It also detaches the program from the terminal the tests were started on.
    setsid();
    int in = null_fd, out = null_fd, err = null_fd;
    if (!options_.no_terminal) {
      if (ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(126);
      in = slave_;
      out = slave_;
      err = slave_;
    }
    // The order decides: the next line overrides this one, so with no_terminal standard input is
    // /dev/null even if a pipe was asked for.
    if (options_.input == Input::pipe) in = in_pipe[0];
    if (options_.input == Input::dev_null || options_.no_terminal) in = null_fd;
    if (out_pipe[1] >= 0) out = out_pipe[1];
    if (err_pipe[1] >= 0) err = err_pipe[1];
    // dup2 clears close-on-exec on the copies; the originals close at exec.
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(dir_.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    // 127 means that exec failed and 126 that a step before it did; wait_exit() returns them like
    // any other exit code. _exit() keeps the child from flushing its copy of the test's stdio
    // buffers.
    _exit(127);
  }
  live_mains().insert(pid_);
  close(null_fd);
  // The writing end stays open until the destructor, so the program sees a silent pipe and not an
  // end of file.
  if (in_pipe[0] >= 0) {
    close(in_pipe[0]);
    in_write_ = in_pipe[1];
  }
  // Our copy of the writing end must be closed, or the pipe would never reach its end and
  // wait_exit() would wait out its deadline.
  if (out_pipe[1] >= 0) {
    close(out_pipe[1]);
    out_read_ = out_pipe[0];
    set_nonblocking(out_read_);
  }
  if (err_pipe[1] >= 0) {
    close(err_pipe[1]);
    err_read_ = err_pipe[0];
    set_nonblocking(err_read_);
  }
  // This descriptor becomes readable when the program ends, so one poll() in pump() can wait for
  // output and exit together. It works even if the program has already ended, since it is not
  // reaped yet.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  check(pidfd_ >= 0, "pidfd_open");
}

void Session::pump(Clock::time_point until, bool to_type) {
  pollfd fds[4];
  int* owners[4];
  nfds_t n = 0;
  // Closed descriptors are left out. `owners` leads from a poll slot back to the member, so that
  // the member can be set to -1 when its descriptor is finished.
  for (int* fd : {&master_, &err_read_, &out_read_, &pidfd_}) {
    if (*fd < 0) continue;
    // Asking for POLLOUT when nothing is to be typed would make poll() return at once nearly every
    // time, and the waiting loops would spin.
    short events = fd == &master_ && to_type ? POLLIN | POLLOUT : POLLIN;
    fds[n] = {*fd, events, 0};
    owners[n++] = fd;
  }
  int ready = poll(fds, n, remaining_ms(until));
  // A timeout and an interrupting signal look the same to callers, which check their own condition
  // and deadline after each pump.
  if (ready <= 0) return;
  for (nfds_t i = 0; i < n; ++i) {
    // Being writable needs no action here. Hang-up and error bits do pass, because a pipe may
    // report its end with POLLHUP alone.
    if ((fds[i].revents & ~POLLOUT) == 0) continue;
    int* fd = owners[i];
    if (fd == &pidfd_) {
      int st;
      // If reap_children() got there first, this wait finds nothing and the status it stored
      // stays. The descriptor is closed either way, since it would remain readable and wake every
      // later poll.
      if (waitpid(pid_, &st, WNOHANG) == pid_) status_ = st;
      close(pidfd_);
      pidfd_ = -1;
      live_mains().erase(pid_);
    } else if (fd == &master_) {
      read_available(master_, output_);
    } else if (!read_available(*fd, fd == &err_read_ ? err_ : out_)) {
      close(*fd);
      *fd = -1;
    }
  }
}

// The master doesn't block, so a long text may go in several pieces; `bytes` shrinks to what is
// still untyped. One deadline covers the whole call.
void Session::type(std::string_view bytes) {
  auto until = Clock::now() + kDeadline;
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      ADD_FAILURE() << "typing failed: " << std::strerror(errno);
      return;
    } else if (Clock::now() > until) {
      ADD_FAILURE() << "the program takes no input; left untyped: " << escape(bytes);
      return;
    } else {
      // The program is not reading; let it write its output meanwhile.
      pump(Clock::now() + milliseconds(10), true);
    }
  }
}

testing::AssertionResult Session::expect(std::string_view needle, milliseconds deadline) {
  auto until = Clock::now() + deadline;
  for (;;) {
    // The search starts again from the read position each time, so a needle split between two
    // reads is still found. On failure the position doesn't move, and the same output can be
    // searched for something else.
    size_t at = output_.find(needle, cursor_);
    if (at != std::string::npos) {
      cursor_ = at + needle.size();
      return testing::AssertionSuccess();
    }
    if (Clock::now() >= until)
      return testing::AssertionFailure()
             << "waited " << deadline.count() << " ms for \"" << escape(needle)
             << "\"; the output after the read position was \""
             << escape(std::string_view(output_).substr(cursor_)) << "\"";
    pump(until);
  }
}

bool Session::wait_until(const std::function<bool()>& done, milliseconds deadline) {
  auto until = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() >= until) return false;
    pump(until);
  }
  return true;
}

bool Session::watch_until(const std::function<bool()>& done, milliseconds deadline) {
  auto until = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() >= until) return false;
    // Only the terminal is read between checks: the pipes aren't emptied and the program isn't
    // reaped, so a condition on running() or stderr_text() would not change here.
    output();
  }
  return true;
}

std::string Session::read_until(std::string_view needle, milliseconds deadline) {
  // Saved first because expect() moves the position: from 10, with a needle ending before 25, the
  // result is the 15 bytes 10 to 24.
  size_t from = cursor_;
  if (expect(needle, deadline)) return output_.substr(from, cursor_ - from);
  cursor_ = output_.size();
  return output_.substr(from);
}

testing::AssertionResult Session::retype_until(std::string_view keys, std::string_view wanted,
                                               milliseconds deadline) {
  auto until = Clock::now() + deadline;
  for (;;) {
    type(keys);
    // Each round lasts up to 250 ms and the last is cut to the deadline, so the default 5000 ms
    // allows about 20. The keys may thus arrive many times and must be harmless when repeated.
    auto round = std::min(until, Clock::now() + milliseconds(250));
    auto left = std::chrono::duration_cast<milliseconds>(round - Clock::now());
    // Typing may use up the round, and with no time left expect() would search without reading; 1
    // ms lets it take in new output.
    if (expect(wanted, std::max(left, milliseconds(1)))) return testing::AssertionSuccess();
    if (Clock::now() >= until)
      return testing::AssertionFailure()
             << "typed \"" << escape(keys) << "\" for " << deadline.count() << " ms; \""
             << escape(wanted) << "\" never came; the output after the read position was \""
             << escape(std::string_view(output_).substr(cursor_)) << "\"";
  }
}

const std::string& Session::output() {
  if (master_ >= 0) read_available(master_, output_);
  return output_;
}

std::string Session::unread() { return output().substr(cursor_); }

void Session::signal(int sig) {
  // Once the program has been reaped its pid may belong to another process, so nothing is sent
  // then.
  if (running()) kill(pid_, sig);
}

void Session::hang_up() {
  // Output still waiting in the terminal is lost when the master closes, so it is collected first.
  // Afterwards -1 makes pump() and output() skip the terminal.
  output();
  close(master_);
  master_ = -1;
}

int Session::wait_exit(milliseconds deadline) {
  auto until = Clock::now() + deadline;
  while (!status_ && pidfd_ >= 0 && Clock::now() < until) pump(until);
  if (!status_) return -1;
  // The program's last output may still be in the terminal when its exit is noticed, so returning
  // without this could lose it.
  drain_terminal();
  // The pipes end once nobody holds their writing ends any more.
  while ((err_read_ >= 0 || out_read_ >= 0) && Clock::now() < until) pump(until);
  if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
  // This is the shell's convention: a program ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(*status_)) return 128 + WTERMSIG(*status_);
  return -1;
}

void Session::drain_terminal() {
  if (master_ < 0) return;
  if (write(slave_, kDrainMarker.data(), kDrainMarker.size()) != static_cast<ssize_t>(kDrainMarker.size()))
    return;
  auto until = Clock::now() + milliseconds(2000);
  for (;;) {
    size_t at = output_.find(kDrainMarker);
    if (at != std::string::npos) {
      // The marker is removed so that tests never see it. No needle is matched during this wait,
      // so the read position lies before the marker and stays valid.
      output_.erase(at, kDrainMarker.size());
      return;
    }
    if (Clock::now() >= until) return;
    pump(until);
  }
}

testing::AssertionResult Session::expect_taken(milliseconds deadline) {
  auto until = Clock::now() + deadline;
  // No descriptor reports a change of terminal modes, so they are looked at again every 5 ms, or
  // sooner when output arrives.
  while (tty_state().modes.c_lflag & ECHO) {
    if (Clock::now() >= until)
      return testing::AssertionFailure() << "the terminal still echoes after " << deadline.count()
                                         << " ms; output: \"" << escape(output()) << "\"";
    pump(Clock::now() + milliseconds(5));
  }
  return testing::AssertionSuccess();
}

TermState Session::tty_state() const {
  TermState state;
  // Needs the slave, so calling this in a no_terminal session ends the test run through check().
  check(tcgetattr(slave_, &state.modes) == 0, "tcgetattr");
  check(ioctl(slave_, TIOCGWINSZ, &state.size) == 0, "TIOCGWINSZ");
  return state;
}

// Asked through the master because the slave would refuse: it is not the controlling terminal of
// the test process.
pid_t Session::foreground_group() const { return tcgetpgrp(master_); }

void Session::set_tty_state(const TermState& state) {
  check(tcsetattr(slave_, TCSANOW, &state.modes) == 0, "tcsetattr");
  check(ioctl(slave_, TIOCSWINSZ, &state.size) == 0, "TIOCSWINSZ");
}

void Session::resize(unsigned short rows, unsigned short cols) {
  // Starts from the current size to keep the pixel fields. The kernel sends SIGWINCH only if the
  // new size differs from the old.
  winsize size = tty_state().size;
  size.ws_row = rows;
  size.ws_col = cols;
  check(ioctl(slave_, TIOCSWINSZ, &size) == 0, "TIOCSWINSZ");
}

pid_t Session::child() const {
  // With several children this gives the one with the lowest pid, and a zombie counts as well.
  for (const auto& [pid, info] : process_table())
    if (info.ppid == pid_) return pid;
  return -1;
}

bool process_alive(pid_t pid) {
  auto table = process_table();
  auto it = table.find(pid);
  return it != table.end() && it->second.state != 'Z';
}

void Session::reap_children() {
  for (const auto& [pid, info] : process_table()) {
    if (info.ppid != getpid() || info.state != 'Z') continue;
    // Waiting for just any child could swallow the exit status of another session's program. Its
    // own program's status is kept for wait_exit(); that of an adopted orphan is dropped.
    if (live_mains().count(pid)) {
      if (pid != pid_) continue;  // another session's, reaped by it
      int st;
      if (waitpid(pid, &st, WNOHANG) == pid) status_ = st;
      continue;
    }
    waitpid(pid, nullptr, WNOHANG);
  }
}

std::vector<pid_t> Session::descendants() const {
  auto table = process_table();
  pid_t self = getpid();
  std::vector<pid_t> mine;
  // If this test is 50, the program 100, its child 120 and a grandchild 130, the walk from 130
  // passes 120 and reaches 100, whose parent is 50, so all three are listed. Meeting another
  // session's program ends the walk.
  for (const auto& [pid, info] : table) {
    bool ours = false;
    // Walk up to this test process; other live sessions' trees are theirs.
    for (pid_t p = pid; p > 1;) {
      if (p != pid_ && live_mains().count(p)) break;
      auto it = table.find(p);
      if (it == table.end()) break;
      if (it->second.ppid == self) {
        ours = true;
        break;
      }
      p = it->second.ppid;
    }
    if (ours) mine.push_back(pid);
  }
  return mine;
}

testing::AssertionResult Session::expect_no_processes_left(milliseconds deadline) {
  auto until = Clock::now() + deadline;
  for (;;) {
    // Zombies are still in the process table and would count as left over, so they are reaped
    // before each look. The program itself counts too while it runs.
    reap_children();
    auto left = descendants();
    if (left.empty()) return testing::AssertionSuccess();
    if (Clock::now() >= until) {
      auto failure = testing::AssertionFailure() << "processes still alive:";
      for (pid_t p : left) failure << " [" << p << "] " << command_line(p);
      return failure;
    }
    pump(Clock::now() + milliseconds(20));
  }
}

std::string Session::terminal_name() const {
  const char* name = slave_ >= 0 ? ttyname(slave_) : nullptr;
  return name != nullptr ? name : "";
}

testing::AssertionResult Session::expect_output_stopped(milliseconds deadline) {
  // Opening the device anew gives the probe its own file flags. Setting O_NONBLOCK on the slave
  // itself would also change the program's standard descriptors, which share its flags.
  std::string own = "/proc/self/fd/" + std::to_string(slave_);
  int probe = open(own.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  check(probe >= 0, "open the terminal");
  auto until = Clock::now() + deadline;
  for (;;) {
    output();  // room in the terminal, unless it is stopped
    ssize_t n = write(probe, "", 1);
    // With the buffer just emptied, a refused byte means the terminal is stopped and not merely
    // full.
    if (n < 0 && errno == EAGAIN) break;
    if (Clock::now() >= until) {
      close(probe);
      return testing::AssertionFailure() << "the terminal still takes output after "
                                         << deadline.count() << " ms";
    }
    pump(Clock::now() + milliseconds(5));
  }
  close(probe);
  return testing::AssertionSuccess();
}

std::string Session::path(std::string_view name) const { return dir_ + "/" + std::string(name); }

std::string Session::read_file(std::string_view name) const {
  std::ifstream in(path(name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Session::file_exists(std::string_view name) const {
  return access(path(name).c_str(), F_OK) == 0;
}

void Session::write_file(std::string_view name, std::string_view text, unsigned mode) const {
  std::string p = path(name);
  {
    // The inner block closes the file, and so writes it out, before the mode is set. chmod() also
    // gives the exact mode whatever the umask, even a read-only one.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
  }
  check(chmod(p.c_str(), mode) == 0, "chmod");
}

void Session::make_fifo(std::string_view name) const {
  check(mkfifo(path(name).c_str(), 0600) == 0, "mkfifo");
}

testing::AssertionResult Session::expect_file(std::string_view name, milliseconds deadline) {
  auto until = Clock::now() + deadline;
  // Existence is all that is checked: the writer may not have finished, so the contents can still
  // be incomplete on success.
  while (!file_exists(name)) {
    if (Clock::now() >= until)
      return testing::AssertionFailure() << "no file " << name << " after " << deadline.count() << " ms";
    pump(Clock::now() + milliseconds(20));
  }
  return testing::AssertionSuccess();
}

}  // namespace e2e
