// The Linux platform on real pseudo-terminals: shells started on them, their
// output read through posted reads, and their ends delivered after it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/pty.h"
#include "platform/rtl.h"
#include "platform/spawn.h"
#include "platform/terminal.h"
#include "platform/timers.h"

namespace vorn {
namespace {

// What the routines below saw, in order.
std::string output;
std::vector<std::string> events;
unsigned char block[4096];
Channel chan = 0;

void started() {
  static bool once = false;
  if (!once) {
    once = true;
    static char arg0[] = "platform_tests";
    static char* argv[] = {arg0, nullptr};
    rtl_start(1, argv);
  }
}

void post_read();

void read_done(int) {
  auto* header = reinterpret_cast<PtdBufferHeader*>(block);
  output.append(reinterpret_cast<char*>(block) + 4, header->count);
  events.push_back("read");
  post_read();
}

void post_read() { ASSERT_EQ(ptd_read(chan, read_done, 0, block, 508), SS_NORMAL); }

void ended(int astprm) {
  events.push_back("end " + std::to_string(astprm));
  sys_wake();
}

void type(const char* text) {
  unsigned char out[600];
  size_t n = std::strlen(text);
  std::memcpy(out + 4, text, n);
  ASSERT_EQ(ptd_write(chan, nullptr, 0, out, static_cast<int>(n)), SS_NORMAL);
}

class PlatformProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    started();
    output.clear();
    events.clear();
    setenv("SHELL", "/bin/sh", 1);
    unsetenv("ENV");
  }
  void TearDown() override {
    if (chan != 0) ptd_delete(chan);
    chan = 0;
  }
};

TEST_F(PlatformProcess, ShellOutputArrivesBeforeItsEnd) {
  TermChars chr{};
  ASSERT_EQ(ptd_create(&chan, &chr, nullptr, 0, nullptr, nullptr), SS_NORMAL);
  char device[32];
  ASSERT_EQ(sys_getdvi_devnam(chan, device, sizeof device), SS_NORMAL);
  EXPECT_EQ(std::strncmp(device, "/dev/pts/", 9), 0);
  uint32_t pid = 0;
  ASSERT_EQ(lib_spawn(device, device, CLI_M_NOWAIT, "pts_A", &pid, ended, 3, "P> "), SS_NORMAL);
  EXPECT_GT(pid, 0u);
  post_read();
  type("echo $((6*7)); for i in 1 2 3 4 5 6 7 8; do echo line$i; done; exit\r");
  sys_hiber();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "end 3");
  EXPECT_EQ(std::count(events.begin(), events.end(), "end 3"), 1);
  EXPECT_NE(output.find("P> "), std::string::npos) << output;
  EXPECT_NE(output.find("42\r\n"), std::string::npos) << output;
  EXPECT_NE(output.find("line8\r\n"), std::string::npos) << output;
}

// The program in the foreground of the terminal is asked to redraw: the
// shell's trap tells it got the window-size signal; with nothing on the
// terminal nothing is sent.
TEST_F(PlatformProcess, RedrawSignalsTheForegroundOfThePseudoTerminal) {
  TermChars chr{};
  ASSERT_EQ(ptd_create(&chan, &chr, nullptr, 0, nullptr, nullptr), SS_NORMAL);
  EXPECT_EQ(ptd_redraw(chan), SS_NORMAL) << "no program on it yet";
  EXPECT_EQ(ptd_redraw(chan + 1000), SS_IVCHAN);
  char device[32];
  sys_getdvi_devnam(chan, device, sizeof device);
  uint32_t pid = 0;
  ASSERT_EQ(lib_spawn(device, device, CLI_M_NOWAIT, "pts_W", &pid, ended, 6, "W> "), SS_NORMAL);
  post_read();
  type("trap 'echo got-winch' WINCH; echo ready\r");
  while (output.find("ready\r\nW> ") == std::string::npos) {
    ASSERT_EQ(sys_schdwk(50), SS_NORMAL);
    sys_hiber();
  }
  EXPECT_EQ(ptd_redraw(chan), SS_NORMAL);
  type("echo after; exit\r");
  while (std::find(events.begin(), events.end(), "end 6") == events.end()) sys_hiber();
  size_t got = output.find("got-winch\r\n");
  ASSERT_NE(got, std::string::npos) << output;
  EXPECT_LT(got, output.find("after\r\n", output.find("echo after") + 10)) << output;
}

int chunks_wanted = 0;  // read_once stops posting after this many chunks

void read_once(int) {
  auto* header = reinterpret_cast<PtdBufferHeader*>(block);
  output.append(reinterpret_cast<char*>(block) + 4, header->count);
  EXPECT_LE(header->count, 504);
  if (--chunks_wanted > 0) {
    ASSERT_EQ(ptd_read(chan, read_once, 0, block, 508), SS_NORMAL);
  } else {
    sys_wake();
  }
}

// While no read is posted the process's output waits in the system and the
// process is held back; once reads are posted again every byte arrives, in
// order, in chunks of at most 504 bytes.
TEST_F(PlatformProcess, OutputNotReadHoldsTheProcessAndLosesNothing) {
  TermChars chr{};
  ASSERT_EQ(ptd_create(&chan, &chr, nullptr, 0, nullptr, nullptr), SS_NORMAL);
  char device[32];
  sys_getdvi_devnam(chan, device, sizeof device);
  uint32_t pid = 0;
  ASSERT_EQ(lib_spawn(device, device, CLI_M_NOWAIT, "pts_C", &pid, ended, 4, "C> "), SS_NORMAL);
  type("seq 1 50000; echo EN''D; exit\r");
  chunks_wanted = 1;
  ASSERT_EQ(ptd_read(chan, read_once, 0, block, 508), SS_NORMAL);
  sys_hiber();
  // Nothing is read now: after a while the shell is still held back.
  ASSERT_EQ(sys_schdwk(300), SS_NORMAL);
  sys_hiber();
  EXPECT_TRUE(events.empty()) << "the shell ended while its output was not read";
  EXPECT_EQ(output.find("END"), std::string::npos);
  chunks_wanted = 1 << 30;
  ASSERT_EQ(ptd_read(chan, read_once, 0, block, 508), SS_NORMAL);
  while (events.empty()) sys_hiber();
  EXPECT_EQ(events.back(), "end 4");
  std::string expected;
  for (int i = 1; i <= 50000; ++i) expected += std::to_string(i) + "\r\n";
  size_t at = output.find("1\r\n2\r\n3\r\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(output.compare(at, expected.size(), expected), 0);
  EXPECT_NE(output.find("END\r\n", at + expected.size()), std::string::npos);
}

TEST_F(PlatformProcess, ShellThatCannotStartIsAFailingStatus) {
  setenv("SHELL", "/nonexistent/shell", 1);
  TermChars chr{};
  ASSERT_EQ(ptd_create(&chan, &chr, nullptr, 0, nullptr, nullptr), SS_NORMAL);
  char device[32];
  sys_getdvi_devnam(chan, device, sizeof device);
  uint32_t pid = 0;
  Status s = lib_spawn(device, device, CLI_M_NOWAIT, "pts_B", &pid, ended, 1, "B");
  EXPECT_TRUE(failed(s));
  EXPECT_EQ(pid, 0u);
}

TEST_F(PlatformProcess, LoginStartsOnFirstCarriageReturnAndHangsUp) {
  setenv("VORN_LOGIN", "/bin/sh", 1);
  TermChars chr{};
  ASSERT_EQ(ptd_create(&chan, &chr, ended, 5, nullptr, nullptr), SS_NORMAL);
  post_read();
  type("\r");
  type("echo top$((1+1)); exit\r");
  sys_hiber();
  unsetenv("VORN_LOGIN");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "end 5");
  EXPECT_NE(output.find("top2"), std::string::npos) << output << " events " << events.size();
}

TEST(PlatformFiles, CreatReplacesOwnFileAndNeverWritesThroughALink) {
  char dir[] = "/tmp/vorn-creat-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string target = std::string(dir) + "/target";
  std::string link = std::string(dir) + "/VORNA.LOG";
  int fd = open(target.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(write(fd, "keep", 4), 4);
  close(fd);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  fd = rtl_creat(link.c_str());
  ASSERT_GE(fd, 0);
  EXPECT_EQ(rtl_write(fd, "log", 3), 3);
  rtl_close(fd);
  struct stat sb;
  ASSERT_EQ(lstat(link.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISREG(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(target.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 4);  // the link's target is untouched

  fd = rtl_creat(link.c_str());  // the user's own earlier file: replaced, empty
  ASSERT_GE(fd, 0);
  rtl_close(fd);
  ASSERT_EQ(stat(link.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_size, 0);
  unlink(link.c_str());
  unlink(target.c_str());
  rmdir(dir);
}

TEST(PlatformStatus, ErrnoStatusesAreFailuresAndKeepTheirNames) {
  EXPECT_EQ(errno_status(EPERM), SS_NOPRIV);
  EXPECT_EQ(errno_status(EIO), SS_DEVOFFLINE);
  EXPECT_EQ(errno_status(EBADF), SS_IVCHAN);
  EXPECT_EQ(errno_status(ENOMEM), LIB_INSVIRMEM);
  EXPECT_TRUE(failed(errno_status(ENOENT)));
  EXPECT_NE(errno_status(ENOENT), errno_status(ENOEXEC));
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

int xon_runs = 0;
void xon_done(int) {
  ++xon_runs;
  sys_wake();
}

// A pseudo-terminal whose terminal side is raw, so input is taken as it comes.
Status create_raw(Channel* pty) {
  TermChars chr{};
  termios raw{};
  cfmakeraw(&raw);
  raw.c_cflag |= CREAD;
  std::memcpy(chr.device_state, &raw, sizeof raw);
  return ptd_create(pty, &chr, nullptr, 0, nullptr, nullptr);
}

// Writes 1024-byte pieces from `out` (a buffer block) into `pty` until one is
// refused or 4096 have gone in; the last status, and in *writes how many tries.
Status fill_input(Channel pty, unsigned char (&out)[1024 + 4], int* writes) {
  std::memset(out + 4, 'x', 1024);
  Status s = SS_NORMAL;
  for (*writes = 0; *writes < 4096 && s == SS_NORMAL; ++*writes) s = ptd_write(pty, nullptr, 0, out, 1024);
  return s;
}

// Input that a process does not read fills its pseudo-terminal: a write is
// then refused with SS_DATAOVERUN, and the XON request completes once the
// process has read some of it.
TEST(PlatformPseudoTerminal, FullInputIsAnOverrunAndXonComesWhenItDrains) {
  started();
  Channel pty = 0;
  ASSERT_EQ(create_raw(&pty), SS_NORMAL);
  char device[32];
  ASSERT_EQ(sys_getdvi_devnam(pty, device, sizeof device), SS_NORMAL);
  int reader = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(reader, 0);

  unsigned char out[1024 + 4];
  int writes = 0;
  ASSERT_EQ(fill_input(pty, out, &writes), SS_DATAOVERUN) << "after " << writes << " writes";
  EXPECT_LT(reinterpret_cast<PtdBufferHeader*>(out)->count, 1024);

  xon_runs = 0;
  Iosb xon_iosb;
  ASSERT_EQ(sys_qio_setmode_xon(pty, &xon_iosb, xon_done, 0), SS_NORMAL);
  ASSERT_EQ(sys_schdwk(100), SS_NORMAL);  // while nothing is read, no XON comes
  sys_hiber();
  EXPECT_EQ(xon_runs, 0);
  char sink[65536];
  while (read(reader, sink, sizeof sink) > 0) {
  }
  sys_hiber();
  EXPECT_EQ(xon_runs, 1);
  EXPECT_EQ(xon_iosb.status, SS_NORMAL);
  EXPECT_EQ(ptd_write(pty, nullptr, 0, out, 1024), SS_NORMAL);
  close(reader);
  ptd_delete(pty);
}

// Two pseudo-terminals whose output is read in turns, counted per channel.
struct Reader {
  Channel pty = 0;
  unsigned char block[508];
  long bytes = 0;
  int chunks = 0;
};
Reader readers[2];
void post_turn(int r);
void turn_done(int r) {
  auto* header = reinterpret_cast<PtdBufferHeader*>(readers[r].block);
  readers[r].bytes += header->count;
  ++readers[r].chunks;
  post_turn(r);
  sys_wake();
}
void post_turn(int r) {
  ASSERT_EQ(ptd_read(readers[r].pty, turn_done, r, readers[r].block, sizeof readers[r].block),
            SS_NORMAL);
}

// Fills the terminal side of `pty` with output as far as it takes it; how much.
long flood(Channel pty, int* writer) {
  char device[32];
  EXPECT_EQ(sys_getdvi_devnam(pty, device, sizeof device), SS_NORMAL);
  *writer = open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
  EXPECT_GE(*writer, 0);
  std::string text(1 << 16, 'o');
  long total = 0;
  for (ssize_t n; (n = write(*writer, text.data(), text.size())) > 0;) total += n;
  return total;
}

// While the preferred pseudo-terminal has output, the other's waits: it gets
// a turn now and then, and all of its output once the preferred one rests.
TEST(PlatformPseudoTerminal, ThePreferredOutputIsServedFirstAndTheOtherStillComes) {
  started();
  int writers[2];
  long filled[2];
  for (int r = 0; r < 2; ++r) {
    readers[r] = Reader{};
    ASSERT_EQ(create_raw(&readers[r].pty), SS_NORMAL);
    filled[r] = flood(readers[r].pty, &writers[r]);
    ASSERT_GT(filled[r], 8 * 504) << "too little output to tell";
  }
  ASSERT_EQ(ptd_prefer(readers[0].pty), SS_NORMAL);
  for (int r = 0; r < 2; ++r) post_turn(r);
  while (readers[0].bytes < filled[0]) {
    ASSERT_EQ(sys_schdwk(5000), SS_NORMAL);
    sys_hiber();
  }
  EXPECT_LE(readers[1].chunks, readers[0].chunks / 4) << "the other was served alike";
  while (readers[1].bytes < filled[1]) {
    ASSERT_EQ(sys_schdwk(5000), SS_NORMAL);
    sys_hiber();
  }
  EXPECT_EQ(readers[1].bytes, filled[1]);
  EXPECT_EQ(ptd_prefer(readers[1].pty + 1000), SS_IVCHAN);
  for (int r = 0; r < 2; ++r) {
    ptd_cancel(readers[r].pty);
    close(writers[r]);
    ptd_delete(readers[r].pty);
  }
}

// An XON request whose pseudo-terminal is cancelled or deleted still
// completes, with SS_ABORT, so that nobody sleeps for an XON that cannot come.
TEST(PlatformPseudoTerminal, CancelledXonRequestCompletesWithAbort) {
  started();
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "ptd_cancel" : "ptd_delete");
    Channel pty = 0;
    ASSERT_EQ(create_raw(&pty), SS_NORMAL);
    unsigned char out[1024 + 4];
    int writes = 0;
    ASSERT_EQ(fill_input(pty, out, &writes), SS_DATAOVERUN);
    xon_runs = 0;
    Iosb xon_iosb;
    ASSERT_EQ(sys_qio_setmode_xon(pty, &xon_iosb, xon_done, 0), SS_NORMAL);
    ASSERT_EQ(cancel ? ptd_cancel(pty) : ptd_delete(pty), SS_NORMAL);
    ASSERT_EQ(sys_schdwk(5000), SS_NORMAL);  // only if the completion never came
    sys_hiber();
    sys_canwak();
    EXPECT_EQ(xon_runs, 1);
    EXPECT_EQ(xon_iosb.status, SS_ABORT);
    if (cancel) ptd_delete(pty);
  }
}

// A program that answered a redraw in time, while this program was too busy
// to read the answer before the answer's time was up, gets its window back
// and is not asked again: the answer was there, only unread.
TEST(PlatformPseudoTerminal, AnAnswerWaitingUnreadWhenItsTimeIsUpEndsTheRedraw) {
  started();
  Channel pty = 0;
  ASSERT_EQ(create_raw(&pty), SS_NORMAL);
  winsize ws{24, 80, 0, 0};
  ASSERT_EQ(ioctl(pty, TIOCSWINSZ, &ws), 0);
  char device[32];
  ASSERT_EQ(sys_getdvi_devnam(pty, device, sizeof device), SS_NORMAL);
  int program[2];
  ASSERT_EQ(pipe(program), 0);
  pid_t child = fork();
  if (child == 0) {  // the program in the terminal's foreground, which answers
    setsid();
    int fd = open(device, O_RDWR);
    ioctl(fd, TIOCSCTTY, 0);
    char go;
    if (read(program[0], &go, 1) == 1) (void)!write(fd, "drawn\r\n", 7);
    pause();
    _exit(0);
  }
  close(program[0]);
  for (int i = 0; i < 200 && tcgetpgrp(pty) != child; ++i) usleep(10000);
  ASSERT_EQ(tcgetpgrp(pty), child);
  output.clear();
  chan = pty;
  post_read();
  ASSERT_EQ(ptd_redraw(pty), SS_NORMAL);
  winsize shorter{};
  ASSERT_EQ(ioctl(pty, TIOCGWINSZ, &shorter), 0);
  EXPECT_EQ(shorter.ws_row, 23);
  ASSERT_EQ(write(program[1], "g", 1), 1);
  // The loop looks only once the answer is in and its time is up.
  int held = 0;
  for (int i = 0; i < 5000 && held == 0; ++i) {
    usleep(1000);
    ASSERT_EQ(ioctl(pty, FIONREAD, &held), 0);
  }
  ASSERT_GT(held, 0) << "the program never answered";
  usleep(600000);
  for (int i = 0; i < 100 && output.find("drawn") == std::string::npos; ++i) {
    ASSERT_EQ(sys_schdwk(10), SS_NORMAL);
    sys_hiber();
  }
  EXPECT_NE(output.find("drawn"), std::string::npos);
  winsize now{};
  ASSERT_EQ(ioctl(pty, TIOCGWINSZ, &now), 0);
  EXPECT_EQ(now.ws_row, 24) << "asked to redraw again";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(program[1]);
  ptd_delete(pty);
  chan = 0;
}

// Once a subprocess has been reaped its number may be given to another
// process; a kill of it must not reach that one. The system is made to give
// the number out again at once (root may choose the next number).
TEST_F(PlatformProcess, AReapedSubprocessIsNeverSignalledByItsNumber) {
  if (geteuid() != 0) GTEST_SKIP() << "choosing the next process number needs root";
  setenv("SHELL", "/bin/true", 1);  // a "shell" that ends at once
  TermChars chr{};
  ASSERT_EQ(ptd_create(&chan, &chr, nullptr, 0, nullptr, nullptr), SS_NORMAL);
  char device[32];
  ASSERT_EQ(sys_getdvi_devnam(chan, device, sizeof device), SS_NORMAL);
  uint32_t pid = 0;
  ASSERT_EQ(lib_spawn(device, device, CLI_M_NOWAIT, "pts_K", &pid, ended, 9, "K"), SS_NORMAL);
  ASSERT_EQ(sys_schdwk(5000), SS_NORMAL);
  sys_hiber();
  sys_canwak();
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back(), "end 9");

  FILE* last = std::fopen("/proc/sys/kernel/ns_last_pid", "w");
  if (last == nullptr) GTEST_SKIP() << "the next process number cannot be chosen here";
  std::fprintf(last, "%u", pid - 1);
  bool chosen = std::fclose(last) == 0;
  pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    pause();
    _exit(0);
  }
  if (!chosen || other != static_cast<pid_t>(pid)) {
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    GTEST_SKIP() << "the number was taken by another process meanwhile";
  }
  EXPECT_TRUE(failed(sys_delprc(&pid)));
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "the kill reached the process now numbered " << pid;
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace vorn
