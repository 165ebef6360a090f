// A contender on a pseudo-terminal the benchmark owns.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bench/helpers.h"
#include "bench/processes.h"
#include "bench/session.h"

namespace bench {

using namespace std::chrono_literals;

// Runs a program on a pseudo-terminal and drives it through the master side. A successful start()
// leaves the master descriptor and the child's pid that the other methods use. Typed bytes go out
// through that descriptor, and wait_for() and paste() gather what comes back in screen_, with
// searched_ marking how far it has been matched. echo_of() passes its output through the
// escape-sequence parser instead, whose state lasts from one read to the next. wait_until_ready()
// comes after start(), and stop() or forget() ends the use of the process.
bool DrawnText::contains(std::string_view bytes, char c) {
  // A match is noted rather than returned at once, since the remaining bytes must still move
  // state_ for the next call.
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
        // In ESC [ 1 ; 3 2 m the digits and semicolons lie below 0x40 and the m ends the sequence,
        // so a typed m is not found there.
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

Session::~Session() {
  if (master_ >= 0) close(master_);
}

void Session::resize(unsigned short rows, unsigned short cols) {
  winsize size{rows, cols, 0, 0};
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

std::string Session::start(std::vector<std::string> argv, std::vector<std::string> env) {
  winsize size{kRows, kCols, 0, 0};
  int slave;
  if (master_ >= 0) close(master_);
  hung_up_ = false;
  if (openpty(&master_, &slave, nullptr, nullptr, &size) < 0) return std::strerror(errno);
  // A copy of the master inherited by the contender would keep the terminal from hanging up when
  // this side closes it.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // With a blocking master, a large write in paste() could wait on a contender that is itself
  // waiting for its output to be read.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  int report[2];  // learns why exec failed; closes unread when it succeeds
  if (pipe2(report, O_CLOEXEC) < 0) return std::strerror(errno);
  pid_ = fork();
  if (pid_ < 0) return std::strerror(errno);
  if (pid_ == 0) {
    close(report[0]);
    // Only a session leader can take a controlling terminal, so this precedes TIOCSCTTY. It also
    // makes the group id equal the pid, which stop() relies on.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0), dup2(slave, 1), dup2(slave, 2);
    if (slave > 2) close(slave);
    // An ignored signal stays ignored across exec, so the default is restored for the contender.
    signal(SIGPIPE, SIG_DFL);
    auto args = c_strings(argv);
    auto envp = c_strings(env);
    execvpe(args[0], args.data(), envp.data());
    int error = errno;
    (void)!write(report[1], &error, sizeof error);
    _exit(127);
  }
  // While the parent holds the slave open, the master would not report a hang-up after the
  // contender ends.
  close(slave);
  // The read below sees end of file only once no write end is left: this one is closed here, the
  // child's by a successful exec.
  close(report[1]);
  int error = 0;
  ssize_t n;
  while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (n > 0) return "cannot run " + argv[0] + ": " + std::strerror(error);
  return "";
}

bool Session::type(std::string_view bytes) { return write_all(master_, bytes, Clock::now() + 3s); }

bool Session::paste(std::string_view bytes, Clock::time_point deadline) {
  char buf[65536];
  while (!bytes.empty()) {
    if (interrupted || Clock::now() > deadline) return false;
    // The 100 ms limit lets the loop notice an interrupt or the deadline even when the terminal is
    // idle.
    pollfd p{master_, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 100) < 0 && errno != EINTR) return false;
    // Output is drained before more is written, because a contender stuck on a full terminal stops
    // taking input.
    if (p.revents & POLLIN) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) screen_.append(buf, static_cast<size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return !(hung_up_ = true);
    } else if (p.revents & (POLLHUP | POLLERR)) {
      return !(hung_up_ = true);
    }
    if (p.revents & POLLOUT) {
      ssize_t n = write(master_, bytes.data(), std::min<size_t>(bytes.size(), sizeof buf));
      // A terminal may take only part of a write, so just the accepted bytes are dropped and the
      // rest is offered again.
      if (n > 0) bytes.remove_prefix(static_cast<size_t>(n));
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    }
  }
  return true;
}

bool Session::wait_for(std::string_view needle, Clock::time_point deadline) {
  for (;;) {
    size_t found = screen_.find(needle, searched_);
    if (found != std::string::npos) {
      // The next search starts behind this match, so waiting for the same text again needs a new
      // occurrence.
      searched_ = found + needle.size();
      return true;
    }
    // A needle may be split between two reads. With 100 bytes and a needle of 4, the search
    // resumes at 97, as the last 3 bytes could begin a match. The max keeps it from going back
    // into an earlier match.
    searched_ = screen_.size() >= needle.size() ? std::max(searched_, screen_.size() - needle.size() + 1)
                                                 : searched_;
    char buf[65536];
    ssize_t n = read_before(master_, buf, sizeof buf, deadline);
    if (n < 0) hung_up_ = true;
    if (n <= 0) return false;
    screen_.append(buf, static_cast<size_t>(n));
  }
}

std::optional<double> Session::echo_of(char key, DrawnText& drawn) {
  auto deadline = Clock::now() + 3s;
  // Taken before the write, so the time to hand over the key counts too.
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

std::optional<double> Session::first_byte_after(Clock::time_point since, Clock::time_point deadline) {
  char buf[65536];
  ssize_t n = read_before(master_, buf, sizeof buf, deadline);
  if (n <= 0) return std::nullopt;
  // The clock is read before the append, so copying the output is not measured.
  auto at = Clock::now();
  screen_.append(buf, static_cast<size_t>(n));
  return seconds_between(since, at) * 1e3;
}

void Session::forget() {
  // The pid is dropped without a signal, since the system may give a reaped pid to another
  // process.
  pid_ = -1;
  if (master_ >= 0) close(master_);
  master_ = -1;
  discard();
}

void Session::discard() {
  screen_.clear();
  // clear() alone would keep the memory of a large output, and anything set aside by reserve().
  screen_.shrink_to_fit();
  searched_ = 0;
}

bool Session::stop(bool gently) {
  // Besides having nothing to end, a pid_ of -1 must not reach kill(), where -1 addresses every
  // process the user may signal.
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

std::string visible_tail(std::string_view output, size_t length) {
  // The cut counts raw bytes, before escaping, so a length of 160 can give up to 640 characters.
  if (output.size() > length) output.remove_prefix(output.size() - length);
  std::string text;
  for (unsigned char c : output) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    text += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return text;
}

bool sync(Session& session, int& counter, std::chrono::milliseconds timeout) {
  // With counter at 6 this types SY''NC7Q and waits for SYNC7Q. A fresh number keeps a late answer
  // to an earlier probe from matching, and the Q keeps 1 from matching 12.
  std::string number = std::to_string(++counter);
  if (!session.type("echo SY''NC" + number + "Q\r")) return false;
  return session.wait_for("SYNC" + number + "Q", Clock::now() + timeout);
}

std::string wait_until_ready(Session& session, int& counter) {
  auto deadline = Clock::now() + 20s;
  bool ready = false;
  while (!ready && !session.hung_up() && !interrupted && Clock::now() < deadline) ready = sync(session, counter, 1s);
  // Earlier probes may still be on their way: this one comes after all of them.
  if (ready) ready = sync(session, counter, 10s);
  std::string error;
  if (!ready) error = interrupted ? "interrupted" : session.hung_up() ? "ended at start" : "no answer from its shell";
  if (!ready && !session.screen().empty()) error += "; it wrote: " + visible_tail(session.screen(), 160);
  // Comes after the error text, which quotes the screen, and leaves the probes out of what is read
  // next.
  session.discard();
  return error;
}

}  // namespace bench
