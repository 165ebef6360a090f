// A small program for the end-to-end tests that draws a full screen: it
// switches its terminal to the alternate screen and draws "drawn N at RxC"
// there, anew at each SIGWINCH, N counting them and RxC the window's size. With --lines it stays on the
// normal screen and prints "winch N" at each one instead, as a line-oriented
// program that follows the window would. With --changes it draws whole only
// when the size changed since its last drawing, and otherwise only updates a
// line, "kept N at RxC", as a curses program draws only what it thinks changed. Keys are read one at a time,
// without echo, as such programs read them; q switches back and ends it.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t winches = 0;

void on_winch(int) { winches = winches + 1; }

void say(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(1, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string window_size() {
  winsize ws{};
  ioctl(0, TIOCGWINSZ, &ws);
  return std::to_string(ws.ws_row) + "x" + std::to_string(ws.ws_col);
}

bool changes_only = false;
std::string drawn_size;

void draw(bool full, int count) {
  std::string size = window_size();
  if (!full)
    say("winch " + std::to_string(count) + "\n");
  else if (changes_only && size == drawn_size)
    say("\x1b[Hkept " + std::to_string(count) + " at " + size + "\n");
  else
    say("\x1b[H\x1b[2Jdrawn " + std::to_string(count) + " at " + size + "\n");
  drawn_size = size;
}

}  // namespace

int main(int argc, char** argv) {
  bool full = !(argc > 1 && std::strcmp(argv[1], "--lines") == 0);
  changes_only = argc > 1 && std::strcmp(argv[1], "--changes") == 0;
  struct sigaction sa {};
  sa.sa_handler = on_winch;  // no SA_RESTART: the read below is interrupted
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  termios cooked {};
  tcgetattr(0, &cooked);
  termios keys = cooked;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  tcsetattr(0, TCSANOW, &keys);
  if (full) say("\x1b[?1049h");
  // The signal is let in only while the program waits for a key, so one that
  // comes just before the wait still ends it, as a curses program's does.
  sigset_t winch, waiting;
  sigemptyset(&winch);
  sigaddset(&winch, SIGWINCH);
  sigprocmask(SIG_BLOCK, &winch, &waiting);
  int drawn = 0;
  draw(full, drawn);
  for (;;) {
    while (drawn < winches) draw(full, ++drawn);
    pollfd key{0, POLLIN, 0};
    if (ppoll(&key, 1, nullptr, &waiting) < 0) continue;  // the signal: draw, then wait again
    char c = 0;
    ssize_t n = read(0, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == 'q') break;
  }
  if (full) say("\x1b[?1049l");
  tcsetattr(0, TCSANOW, &cooked);
  return 0;
}
