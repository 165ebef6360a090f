// The session's two sides at their edges, in this process: what the server
// does with a connection left in its queue at the end, and an end command
// whose wait for the session's last answer fails.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/linux/linux_platform.h"
#include "platform/linux/session_server.h"
#include "platform/linux/session_wire.h"
#include "platform/platform.h"
#include "tests/socket_peer.h"

namespace vorn {
namespace {

using linux_platform::message;
using linux_platform::Wire;
namespace server_side = linux_platform::server_side;

// A listening session socket at `path`, as a session's program has one.
int listen_at(const std::string& path, sockaddr_un* addr) {
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  *addr = sockaddr_un{};
  addr->sun_family = AF_UNIX;
  std::snprintf(addr->sun_path, sizeof addr->sun_path, "%s", path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(addr), sizeof *addr) != 0 || listen(fd, 8) != 0)
    return -1;
  return fd;
}

// Another user's connection still in the queue when the session ends is
// closed then, not held until the program is gone.
TEST(SessionServer, AnotherUsersConnectionLeftInTheQueueAtTheEndIsClosed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  char dir[] = "/tmp/vorn-server-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(chmod(dir, 0711), 0);
  std::string path = std::string(dir) + "/s";
  sockaddr_un addr;
  int listener = listen_at(path, &addr);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  int connected[2];
  ASSERT_EQ(pipe(connected), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(connected[0]);
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = vorn_tests::connect_to_socket(path);
    if (fd < 0 || write(connected[1], "c", 1) != 1) _exit(3);
    pollfd p{fd, POLLIN, 0};
    char byte[512];
    // Whatever it is told, the session must close it: an end of file comes.
    for (;;) {
      if (poll(&p, 1, 5000) <= 0) _exit(1);
      ssize_t n = recv(fd, byte, sizeof byte, 0);
      if (n <= 0) _exit(n == 0 ? 0 : 4);
    }
  }
  close(connected[1]);
  char byte;
  ASSERT_EQ(read(connected[0], &byte, 1), 1);
  close(connected[0]);
  server_side::Server& server = server_side::server;
  server.running = true;
  server.owner = getpid();
  server.listener = listener;
  server.addr = addr;
  linux_platform::session_ended(0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  close(listener);
  server = server_side::Server{};
  std::filesystem::remove_all(dir);
}

// Makes every wait without a time limit fail with ENOMEM from here on, as
// a wait that keeps failing would; false when the system will not.
bool fail_endless_waits() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_poll, 0, 2),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xffffffffu, 3, 4),  // poll(..., -1)
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_ppoll, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),  // ppoll(..., NULL, ...)
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOMEM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// `vorn end` whose wait for the session's last answer fails (with anything
// but an interruption) says so and returns, rather than trying again for
// ever.
TEST(SessionEnd, AWaitThatFailsEndsTheCommand) {
  char base[] = "/tmp/vorn-end-test-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  std::string sessions = std::string(base) + "/vorn/sessions";
  std::filesystem::create_directories(sessions);
  ASSERT_EQ(chmod((std::string(base) + "/vorn").c_str(), 0700), 0);
  ASSERT_EQ(chmod(sessions.c_str(), 0700), 0);
  sockaddr_un addr;
  int listener = listen_at(sessions + "/x", &addr);
  ASSERT_GE(listener, 0);
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    alarm(5);  // one that spins is killed, and fails the test
    dup2(err[1], 2);
    setenv("XDG_RUNTIME_DIR", base, 1);
    if (!fail_endless_waits()) _exit(77);
    _exit(session_end_command("x"));
  }
  close(err[1]);
  // The session takes the request and says so, then never answers again.
  pollfd p{listener, POLLIN, 0};
  int conn = poll(&p, 1, 5000) == 1 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  ASSERT_GE(conn, 0);
  Wire taken = message(linux_platform::kTaken);
  ASSERT_EQ(send(conn, &taken, sizeof taken, 0), static_cast<ssize_t>(sizeof taken));
  int status = 0;
  waitpid(pid, &status, 0);
  std::string said;
  char chunk[256];
  for (ssize_t n; (n = read(err[0], chunk, sizeof chunk)) > 0;) said.append(chunk, static_cast<size_t>(n));
  close(err[0]);
  close(conn);
  close(listener);
  std::filesystem::remove_all(base);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no seccomp filters here";
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status << " (killed: it went on waiting)";
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(said, "vorn: cannot wait for session x to end: Cannot allocate memory\n");
}

}  // namespace
}  // namespace vorn
