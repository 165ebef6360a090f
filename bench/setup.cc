// The run's set-up.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/history.h"
#include "bench/measurements.h"
#include "bench/setup.h"

namespace bench {

namespace {

// Prepares what a run works on: a private directory under /tmp, a file and a paste of numbered
// lines, a complete environment, and the command lines of the programs compared. make_workspace()
// fills the Workspace step by step and stops at the first failure with its text. It must succeed
// before contenders() is called, because the dtach socket path is built from work.dir.
std::string make_file(const std::string& path, long mb, long& lines) {
  // The division rounds down, so the file holds whole lines only and may fall short of mb
  // megabytes by less than one line.
  lines = mb * 1024 * 1024 / static_cast<long>(kLineBytes);
  FILE* out = std::fopen(path.c_str(), "w");
  if (!out) return std::strerror(errno);
  char line[kLineBytes + 8];
  for (long n = 1; n <= lines; ++n) std::fwrite(line, 1, static_cast<size_t>(format_line(line, sizeof line, n, "\n")), out);
  // fclose() writes out what is still buffered, so a full disk may show only here.
  return std::fclose(out) == 0 ? "" : std::strerror(errno);
}

}  // namespace

std::string make_workspace(Workspace& work, const Options& options) {
  char dir[] = "/tmp/vbench.XXXXXX";
  if (!mkdtemp(dir)) return std::string("mkdtemp: ") + std::strerror(errno);
  work.dir = dir;
  // Parents come before children, as mkdir() makes one level. Mode 0700 is what screen demands of
  // its socket directory.
  for (const char* sub : {"/home", "/run", "/run/screen"})
    if (mkdir((work.dir + sub).c_str(), 0700) < 0) return std::string("mkdir: ") + std::strerror(errno);
  work.file = work.dir + "/lines.txt";
  // Joins the pid and the six characters mkdtemp() filled in: pid 4242 and /tmp/vbench.aB3xYz give
  // 4242.aB3xYz. Children inherit it through the environment, so even processes that leave the
  // session can be found by it.
  work.tag = "VORN_BENCH_TAG=" + std::to_string(getpid()) + "." + work.dir.substr(work.dir.size() - 6);
  // This replaces the user's environment rather than adding to it, so personal settings don't
  // affect the results. HOME and the socket directories point into the workspace, and PS1 gives
  // plain shells the <A> prompt that vorn shows.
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
  // Lines of the paste end in a carriage return, as the Enter key sends, while those of the file
  // end in a newline.
  for (long n = 1; n <= paste_lines; ++n) work.paste.append(line, static_cast<size_t>(format_line(line, sizeof line, n, "\r")));
  return make_file(work.file, options.mb, work.lines);
}

std::vector<Contender> contenders(const Workspace& work, const Options& options) {
  // The pid keeps two runs at the same time from meeting in one tmux, screen or vorn session.
  std::string name = "bench" + std::to_string(getpid());
  std::string dtach_socket = work.dir + "/run/dtach.sock";
  // After the name come the command that starts it, the one that ends it, the keys that detach it,
  // the command that detaches it and the one that attaches again. An empty entry means there is no
  // such step: vorn-session detaches by keys, tmux and screen by command.
  std::vector<Contender> all = {
      {"direct", {"/bin/sh", "-i"}, {}, "", {}, {}},
      {"vorn", {options.vorn, "--start-process=a", "--begin-prompt=<", "--end-prompt=> "}, {}, "", {}, {}},
      {kBefore, {options.before, "--start-process=a", "--begin-prompt=<", "--end-prompt=> "}, {}, "", {}, {}},
      {kNoHistory,
       {options.vorn, "--history=0", "--start-process=a", "--begin-prompt=<", "--end-prompt=> "},
       {}, "", {}, {}},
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
  // Measured only when asked for, beside vorn.
  if (options.before.empty()) all.erase(all.begin() + 2);
  return all;
}

}  // namespace bench
