// The privileges on Linux: OPER goes with owning one's terminal, PHY_IO with
// being root, and an image has none of its own.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/privileges.h"
#include "platform/spawn.h"

namespace vorn {
namespace {

uint64_t privileges(int item) {
  uint64_t mask = ~0ull;
  EXPECT_EQ(lib_getjpi_privs(item, &mask), SS_NORMAL);
  return mask;
}

// In a session of its own: no terminal, then a pseudo-terminal of ours as the
// controlling terminal, then the same terminal given to another user. Exits
// 0 when OPER followed, or 1 saying where it did not.
[[noreturn]] void expect_oper_to_follow_the_terminal() {
  std::string problem;
  if (setsid() < 0) problem = "no session of its own";
  if (problem.empty() && (privileges(JPI_PROCPRIV) & PRV_M_OPER) != 0)
    problem = "OPER without a terminal";
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  int slave = -1;
  if (problem.empty() && (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
                          (slave = open(ptsname(master), O_RDWR)) < 0))
    problem = "no pseudo-terminal";
  if (problem.empty() && (privileges(JPI_PROCPRIV) & PRV_M_OPER) == 0)
    problem = "no OPER on a terminal of ours";
  if (problem.empty() && geteuid() == 0 && fchown(slave, 65534, 65534) == 0 &&
      (privileges(JPI_PROCPRIV) & PRV_M_OPER) != 0)
    problem = "OPER on another user's terminal";
  if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
  std::_Exit(problem.empty() ? 0 : 1);
}

TEST(PrivilegesDeathTest, OperFollowsWhoOwnsTheTerminal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(expect_oper_to_follow_the_terminal(), testing::ExitedWithCode(0), "");
}

TEST(Privileges, PhyIoIsRootAndImagesHaveNone) {
  EXPECT_EQ((privileges(JPI_PROCPRIV) & PRV_M_PHY_IO) != 0, geteuid() == 0);
  EXPECT_EQ(privileges(JPI_IMAGPRIV), 0u);
  uint64_t mask = PRV_M_OPER;
  EXPECT_EQ(sys_setprv(0, &mask, 0), SS_NORMAL);
  EXPECT_EQ(lib_getjpi_privs(JPI_IMAGNAME, &mask), SS_BADPARAM);
}

}  // namespace
}  // namespace vorn
