// Log files that cannot be created or written: one line naming the file and
// the reason instead of the confirmation, a later try that can succeed, and a
// failed write said once per file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

struct CreateCase {
  std::string label;
  std::string prefix;  // for --log
  std::function<void(Session&)> spoil;   // makes the name fail
  std::function<void(Session&)> mend;    // makes it work again
  std::string reason;
  bool needs_root = false;
  bool needs_user = false;  // root may write anywhere
};

void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.label; }

class LogCannotBeCreated : public testing::TestWithParam<CreateCase> {};

TEST_P(LogCannotBeCreated, SaysWhyInsteadOfConfirmingAndTriesAgain) {
  const CreateCase& c = GetParam();
  if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  if (c.needs_user && geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  Session s({.args = with_prompt({"--start-process=a", "--log=" + c.prefix})});
  c.spoil(s);
  s.start();
  const std::string why = msg("[Can't create log file " + c.prefix + "A.LOG: " + c.reason + "]");
  // Said after the start, not inside it.
  EXPECT_EQ(s.read_until(why), kBanner + started('A') + why);
  ASSERT_TRUE(s.expect("<A> "));
  // Each C-l tries again, and says why again while it still fails.
  s.type(kCmd + ctl('l'));
  EXPECT_EQ(s.read_until(kCeoln), why);
  c.mend(s);
  s.type(kCmd + ctl('l'));
  EXPECT_EQ(s.read_until(kCeoln), msg("[Logging enabled output from process A]"));
  s.type("echo lo''gged\r");
  ASSERT_TRUE(s.expect("\r\nlogged\r\n<A> "));
  EXPECT_EQ(s.read_file(c.prefix + "A.LOG"), "echo lo''gged\r\nlogged\r\n<A> ");
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

void make_dir(Session& s, const std::string& name) { std::filesystem::create_directory(s.path(name)); }
void remove(Session& s, const std::string& name) { std::filesystem::remove(s.path(name)); }

INSTANTIATE_TEST_SUITE_P(
    Causes, LogCannotBeCreated,
    testing::Values(
        CreateCase{"missing_directory", "logs/run-", [](Session&) {},
                   [](Session& s) { make_dir(s, "logs"); }, "No such file or directory"},
        CreateCase{"file_for_a_directory", "logs/run-",
                   [](Session& s) { s.write_file("logs", ""); },
                   [](Session& s) { remove(s, "logs"); make_dir(s, "logs"); }, "Not a directory"},
        CreateCase{"directory_by_that_name", "run-", [](Session& s) { make_dir(s, "run-A.LOG"); },
                   [](Session& s) { remove(s, "run-A.LOG"); }, "File exists"},
        CreateCase{"another_users_file", "run-",
                   [](Session& s) {
                     s.write_file("run-A.LOG", "theirs");
                     EXPECT_EQ(chown(s.path("run-A.LOG").c_str(), 65534, 65534), 0);
                   },
                   [](Session& s) { remove(s, "run-A.LOG"); }, "File exists", true},
        CreateCase{"unwritable_directory", "logs/run-",
                   [](Session& s) { make_dir(s, "logs"); chmod(s.path("logs").c_str(), 0500); },
                   [](Session& s) { chmod(s.path("logs").c_str(), 0700); }, "Permission denied",
                   false, true}),
    [](const auto& info) { return info.param.label; });

// With a file-size limit (and its signal ignored, as a shell can leave it)
// the log fills up: the failure is said once for that file, however much more
// output comes, and once more for the next file.
TEST(LogWriteFails, SaidOncePerFile) {
  Session s({.args = {"-c", "ulimit -f 2; trap '' XFSZ; exec \"$0\" \"$@\"", VORN_BINARY,
                      "--start-process=a", "--log", "--begin-prompt=<", "--end-prompt=> "},
             .program = "/bin/sh"});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  const std::string why = msg("[Can't write log file VORNA.LOG: File too large]");
  s.type("seq 1 3000\r");
  ASSERT_TRUE(s.expect("\r\n3000\r\n<A> "));
  s.type("seq 1 3000\r");
  ASSERT_TRUE(s.expect("\r\n3000\r\n<A> "));
  size_t first = s.output().find(why);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(s.output().find(why, first + 1), std::string::npos) << "said more than once";
  EXPECT_GT(s.read_file("VORNA.LOG").size(), 0u);
  // Closed and made anew, the next file fails once more.
  s.type(kCmd + ctl('e'));
  EXPECT_TRUE(s.expect(msg("[Logging disabled output from process A]")));
  s.type(kCmd + ctl('e'));
  EXPECT_TRUE(s.expect(msg("[Logging enabled output from process A]")));
  s.type("seq 1 3000\r");
  ASSERT_TRUE(s.expect("\r\n3000\r\n<A> "));
  EXPECT_NE(s.output().find(why, first + 1), std::string::npos);
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
}  // namespace e2e
