// The Linux logical names: both tables, the limits on names and values, and
// the job table's directory, which must stay private to the user.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/logical_names.h"

namespace vorn {
namespace {

using linux_platform::create_job_table;
using linux_platform::remove_job_table;
using linux_platform::runtime_directory;

// The translation of `name` in `table` ("" when it fails), and its status.
std::string translate(const char* table, const char* name, Status* status = nullptr,
                      uint16_t room = 300) {
  char value[300];
  uint16_t length = 0;
  // give() cuts the value to `room`, so `room` must not exceed the 300 bytes of `value`. The
  // default leaves the longest accepted value, 255 characters, uncut.
  ItemList item = {room, LNM_STRING, value, &length};
  Status s = sys_trnlnm(0, table, name, PSL_C_SUPER, &item);
  if (status != nullptr) *status = s;
  // give() copies no terminating zero, so the string is built from the returned length. An empty
  // result can mean a failure or an empty value; only the status tells them apart.
  return failed(s) ? std::string() : std::string(value, length);
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh private directory of the test's own.
std::string scratch_directory() {
  char path[] = "/tmp/vorn-test-XXXXXX";
  return mkdtemp(path) != nullptr ? path : "";
}

// The job table is new for each test, but the process table is the test program's own environment,
// so a definition there stays for later tests until something unsets it.
class LogicalNames : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VORN_JOB", "/an/outer/table", 1);  // as when started inside another copy
    create_job_table();
    const char* named = std::getenv("VORN_JOB");
    ASSERT_NE(named, nullptr);
    job = named;
  }
  void TearDown() override {
    // remove_job_table unsets VORN_JOB only while it names the table it created, so a test that
    // pointed it elsewhere is put right first. If the test has already removed the table, the call
    // returns at once and the variable stays until the next create_job_table.
    setenv("VORN_JOB", job.c_str(), 1);
    remove_job_table();
    unsetenv("VORN_T");
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
  }
  std::string job;
  std::string scratch;
};

TEST_F(LogicalNames, DefineTranslateDeleteInEachTable) {
  struct Case {
    const char* table;
    // Looks behind the logical-name calls: the process table turns `$` into `_`, so VORN$T is the
    // variable VORN_T, while the job table keeps the name unchanged for its file.
    std::function<std::string()> stored;  // where the definition must show
  } cases[] = {
      {nullptr, [] { const char* v = std::getenv("VORN_T"); return v ? v : "(unset)"; }},
      {"LNM$PROCESS", [] { const char* v = std::getenv("VORN_T"); return v ? v : "(unset)"; }},
      {"LNM$JOB", [this] { return file_text(job + "/VORN$T"); }},
  };
  for (const Case& c : cases) {
    const char* table = c.table ? c.table : "LNM$PROCESS";
    SCOPED_TRACE(table);
    EXPECT_EQ(lib_set_logical("VORN$T", "first", c.table), SS_NORMAL);
    EXPECT_EQ(lib_set_logical("VORN$T", "a value with spaces", c.table), SS_NORMAL);
    EXPECT_EQ(c.stored(), "a value with spaces");
    EXPECT_EQ(translate(table, "VORN$T"), "a value with spaces");
    EXPECT_EQ(lib_delete_logical("VORN$T", c.table), SS_NORMAL);
    Status s;
    translate(table, "VORN$T", &s);
    EXPECT_EQ(s, SS_NOLOGNAM);
    // unsetenv succeeds for a variable that is not there, so delete_process asks getenv first;
    // delete_job gets the same status from unlinkat's ENOENT.
    EXPECT_EQ(lib_delete_logical("VORN$T", c.table), SS_NOLOGNAM);
  }
}

TEST_F(LogicalNames, TranslationIsCutToTheBuffer) {
  ASSERT_EQ(lib_set_logical("VORN$T", "abcdefgh", "LNM$JOB"), SS_NORMAL);
  // give() takes the smaller of 8 and 4, copies "abcd" and returns length 4 with SS_NORMAL: a cut
  // value is not a failure.
  EXPECT_EQ(translate("LNM$JOB", "VORN$T", nullptr, 4), "abcd");
  ASSERT_EQ(lib_set_logical("VORN$T", "", "LNM$JOB"), SS_NORMAL);
  Status s;
  EXPECT_EQ(translate("LNM$JOB", "VORN$T", &s), "");
  EXPECT_EQ(s, SS_NORMAL);
}

TEST_F(LogicalNames, FileDevLooksInTheProcessTableThenTheJobTable) {
  Status s;
  translate("LNM$FILE_DEV", "VORN$T", &s);
  EXPECT_EQ(s, SS_NOLOGNAM);
  // The failed lookup above may have put VORN$T among the names known absent. define_job clears
  // that list, or the next lookup could still answer SS_NOLOGNAM.
  ASSERT_EQ(lib_set_logical("VORN$T", "from the job", "LNM$JOB"), SS_NORMAL);
  EXPECT_EQ(translate("LNM$FILE_DEV", "VORN$T"), "from the job");
  ASSERT_EQ(lib_set_logical("VORN$T", "from the process", nullptr), SS_NORMAL);
  EXPECT_EQ(translate("LNM$FILE_DEV", "VORN$T"), "from the process");
}

TEST_F(LogicalNames, NamesValuesAndTablesOutsideTheRulesAreRefused) {
  const std::string long_name(256, 'A');
  // A job name becomes a file name under the table's directory, so a slash or ".." could lead out
  // of it, and dots with lower case could match replace_file's temporary ".new.<pid>". The last
  // name, at 256 characters, is one over kMaxName.
  const char* bad_names[] = {"", "vorn$t", "VORN T", "VORN/T", "..", "VORN.T", "VORN-T",
                             "\xc3\x89", long_name.c_str()};
  for (const char* table : {"LNM$PROCESS", "LNM$JOB"}) {
    for (const char* name : bad_names) {
      SCOPED_TRACE(std::string(table) + " " + name);
      Status s;
      EXPECT_EQ(lib_set_logical(name, "x", table), SS_BADPARAM);
      translate(table, name, &s);
      EXPECT_EQ(s, SS_BADPARAM);
      EXPECT_EQ(lib_delete_logical(name, table), SS_BADPARAM);
    }
    SCOPED_TRACE(table);
    EXPECT_EQ(lib_set_logical(std::string(255, 'A').c_str(), "x", table), SS_NORMAL);
    EXPECT_EQ(lib_set_logical("VORN$T", std::string(255, 'v').c_str(), table), SS_NORMAL);
    EXPECT_EQ(translate(table, "VORN$T").size(), 255u);
    EXPECT_EQ(lib_set_logical("VORN$T", std::string(256, 'v').c_str(), table), SS_BADPARAM);
    EXPECT_EQ(translate(table, "VORN$T").size(), 255u) << "a refused value leaves the old one";
    lib_delete_logical(std::string(255, 'A').c_str(), table);
  }
  EXPECT_EQ(lib_set_logical("VORN$T", "x", "LNM$SYSTEM"), SS_BADPARAM);
  EXPECT_EQ(lib_set_logical("VORN$T", "x", "LNM$FILE_DEV"), SS_BADPARAM);
}

TEST_F(LogicalNames, TheJobTableIsAFreshPrivateDirectoryRemovedAtTheEnd) {
  EXPECT_NE(job, "/an/outer/table");
  ASSERT_NE(runtime_directory(), nullptr);
  EXPECT_EQ(std::filesystem::path(job).parent_path(), runtime_directory());
  struct stat sb;
  ASSERT_EQ(lstat(job.c_str(), &sb), 0);
  EXPECT_TRUE(S_ISDIR(sb.st_mode));
  EXPECT_EQ(sb.st_mode & 07777, 0700u);
  EXPECT_EQ(sb.st_uid, geteuid());

  ASSERT_EQ(lib_set_logical("VORN$SWITCH", "b", "LNM$JOB"), SS_NORMAL);
  remove_job_table();
  EXPECT_FALSE(std::filesystem::exists(job));
  EXPECT_EQ(std::getenv("VORN_JOB"), nullptr);
  Status s;
  // With VORN_JOB unset, open_job answers SS_NOLOGNAM. Had the variable still named the removed
  // directory, the status would be SS_NOSUCHFILE or SS_NOLOGTAB.
  translate("LNM$JOB", "VORN$SWITCH", &s);
  EXPECT_EQ(s, SS_NOLOGNAM);
  remove_job_table();  // a second time does nothing
}

// A request written by another process, behind the program's back, is seen
// by the first lookup after news came in (the output that followed it was
// read), however often the name was missing before.
TEST_F(LogicalNames, ANameDefinedElsewhereIsSeenAtTheNextLookup) {
  Status s;
  // The first miss asks the directory and, when there is a watch, puts the name in job.absent; the
  // next two are then answered from memory.
  for (int i = 0; i < 3; ++i) translate("LNM$JOB", "VORN$SWITCH", &s);
  EXPECT_EQ(s, SS_NOLOGNAM);
  // This bypasses define_job, so forget_absent is not called here and the watch's IN_CREATE event
  // has to clear the remembered name. The stream is a temporary, closed at the end of the
  // statement, so the text is in the file before the lookup.
  std::ofstream(job + "/VORN$SWITCH") << "b";
  linux_platform::count_news();
  EXPECT_EQ(translate("LNM$JOB", "VORN$SWITCH"), "b");

  // The watch does not report removals and need not: a name that was found is not remembered, so
  // the next lookup opens the file again and misses.
  std::filesystem::remove(job + "/VORN$SWITCH");
  for (int i = 0; i < 3; ++i) translate("LNM$JOB", "VORN$SWITCH", &s);
  EXPECT_EQ(s, SS_NOLOGNAM);
  std::ofstream(job + "/.elsewhere") << "c";
  // Renamed into place as define_job in another process does it, so the name itself arrives as
  // IN_MOVED_TO, not IN_CREATE.
  std::filesystem::rename(job + "/.elsewhere", job + "/VORN$SWITCH");
  linux_platform::count_news();
  EXPECT_EQ(translate("LNM$JOB", "VORN$SWITCH"), "c");
}

TEST_F(LogicalNames, AJobTableOthersCouldChangeIsRefused) {
  scratch = scratch_directory();
  ASSERT_FALSE(scratch.empty());
  std::string good = scratch + "/good";
  ASSERT_EQ(mkdir(good.c_str(), 0700), 0);
  struct Case {
    const char* what;
    // Modes are set with chmod because the umask cuts what mkdir is given: under umask 022, 0770
    // would become 0750, which has no group write bit and would be accepted.
    std::function<bool(const std::string&)> make;
  } cases[] = {
      {"writable by others", [](const std::string& p) { return mkdir(p.c_str(), 0) == 0 && chmod(p.c_str(), 0707) == 0; }},
      {"writable by the group", [](const std::string& p) { return mkdir(p.c_str(), 0) == 0 && chmod(p.c_str(), 0770) == 0; }},
      {"a link to a good one", [&](const std::string& p) { return symlink(good.c_str(), p.c_str()) == 0; }},
      {"a file", [](const std::string& p) { return close(creat(p.c_str(), 0600)) == 0; }},
      {"another user's", [](const std::string& p) {
         return geteuid() == 0 && mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0;
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = scratch + "/case" + std::to_string(n++);
    if (!c.make(path)) continue;  // another user's: only root can make one
    setenv("VORN_JOB", path.c_str(), 1);
    Status s;
    translate("LNM$JOB", "VORN$SWITCH", &s);
    // The link and the file fail in open() with ELOOP or ENOTDIR; the directories open and then
    // fail ours(). Both ways end in SS_NOPRIV.
    EXPECT_EQ(s, SS_NOPRIV);
    EXPECT_EQ(lib_set_logical("VORN$SWITCH", "b", "LNM$JOB"), SS_NOPRIV);
    EXPECT_EQ(lib_delete_logical("VORN$SWITCH", "LNM$JOB"), SS_NOPRIV);
  }
  EXPECT_TRUE(std::filesystem::is_empty(good));
  setenv("VORN_JOB", job.c_str(), 1);
  EXPECT_EQ(lib_set_logical("VORN$SWITCH", "b", "LNM$JOB"), SS_NORMAL);
}

// The runtime directory is chosen once per process, so each case runs in a
// fresh copy of the test program.
class RuntimeDirectoryDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style starts the test program again for each EXPECT_EXIT. A plain fork would
  // copy the statics of runtime_directory, and with them any choice already made.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// In a fresh process: makes the runtime directory with `make`, creates a job
// table with an outer one named, and exits 0 when the runtime directory is
// refused with exactly one line saying why (`why`: whose and which mode, or
// what it is) and the job table is a private directory of the run's own
// elsewhere, gone once removed; or 1 saying what went wrong.
[[noreturn]] void expect_job_table_elsewhere(const std::function<bool(const std::string&)>& make,
                                             const std::string& why) {
  std::string base = scratch_directory();
  setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  setenv("VORN_JOB", "/an/outer/table", 1);
  std::string problem;
  if (!make(base + "/vorn")) {
    problem = "could not set the case up";
  } else {
    testing::internal::CaptureStderr();
    create_job_table();
    // create_job_table has already asked for the directory, so this repeat must add no second
    // warning: the captured text is compared whole.
    runtime_directory();
    std::string err = testing::internal::GetCapturedStderr();
    const char* job = std::getenv("VORN_JOB");
    struct stat sb;
    if (err != "vorn: " + base + "/vorn is not private (" + why +
                   "): sessions and broadcasts are off; remove it or set XDG_RUNTIME_DIR\n")
      problem = "not the one warning line: " + err;
    else if (runtime_directory() != nullptr)
      problem = "a runtime directory was given";
    else if (job == nullptr || std::string(job).rfind("/tmp/vorn-", 0) != 0)
      problem = std::string("the job table is not one of the run's own: ") + (job ? job : "none");
    else if (lstat(job, &sb) != 0 || !S_ISDIR(sb.st_mode) || (sb.st_mode & 07777) != 0700 ||
             sb.st_uid != geteuid())
      problem = std::string("the job table is not private: ") + job;
    // Copied before remove_job_table unsets the variable, after which the pointer from getenv may
    // no longer be valid.
    std::string made = job != nullptr ? job : "";
    remove_job_table();
    if (problem.empty() && std::filesystem::exists(made)) problem = "the job table stays: " + made;
  }
  std::filesystem::remove_all(base);
  if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
  // _Exit runs no destructors or exit handlers and need not flush streams; the message above is
  // already out because stderr is unbuffered.
  std::_Exit(problem.empty() ? 0 : 1);
}

TEST_F(RuntimeDirectoryDeathTest, OneThatIsNotPrivateIsNamedAndTheJobTableGoesElsewhere) {
  auto directory = [](mode_t mode) {
    return [mode](const std::string& p) { return mkdir(p.c_str(), 0) == 0 && chmod(p.c_str(), mode) == 0; };
  };
  // The directory already exists, so make_private_directory leaves its mode alone, and ours()
  // compares 0777 & 0777 = 0777 with the required 0700 and refuses it.
  EXPECT_EXIT(expect_job_table_elsewhere(directory(0777), "yours, mode 0777"),
              testing::ExitedWithCode(0), "")
      << "writable by others";
  // 0750 would do for a job table, where open_job forbids only the write bits of group and others,
  // but the runtime directory must have exactly 0700.
  EXPECT_EXIT(expect_job_table_elsewhere(directory(0750), "yours, mode 0750"),
              testing::ExitedWithCode(0), "")
      << "open to the group";
  EXPECT_EXIT(expect_job_table_elsewhere(
                  [](const std::string& p) {
                    std::string target = p + "-target";
                    return mkdir(target.c_str(), 0700) == 0 && symlink(target.c_str(), p.c_str()) == 0;
                  },
                  "a symbolic link"),
              testing::ExitedWithCode(0), "")
      << "a link to a private directory";
  if (geteuid() == 0) {
    EXPECT_EXIT(expect_job_table_elsewhere(
                    [](const std::string& p) {
                      return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0;
                    },
                    "user 65534's, mode 0700"),
                testing::ExitedWithCode(0), "")
        << "another user's";
  }
}

// In a fresh process: the runtime directory chosen with XDG_RUNTIME_DIR set
// up by `base_mode` (0: unset), which must be `expected` ("" for base/vorn)
// and private. Exits 0 when it is.
[[noreturn]] void expect_runtime_directory(mode_t base_mode, std::string expected) {
  std::string base = scratch_directory();
  if (base_mode == 0) {
    unsetenv("XDG_RUNTIME_DIR");
  } else {
    chmod(base.c_str(), base_mode);
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
  }
  if (expected.empty()) expected = base + "/vorn";
  const char* got = runtime_directory();
  struct stat sb;
  bool ok = got != nullptr && got == expected && lstat(got, &sb) == 0 && S_ISDIR(sb.st_mode) &&
            (sb.st_mode & 07777) == 0700 && sb.st_uid == geteuid();
  if (!ok) std::fprintf(stderr, "got %s, expected %s\n", got ? got : "(none)", expected.c_str());
  // This takes away base/vorn too, but a directory chosen under /tmp stays, since the user's other
  // runs may be using it.
  std::filesystem::remove_all(base);
  std::_Exit(ok ? 0 : 1);
}

TEST_F(RuntimeDirectoryDeathTest, XdgRuntimeDirIsUsedOnlyWhenOthersCannotWriteIt) {
  const std::string in_tmp = "/tmp/vorn-" + std::to_string(geteuid());
  EXPECT_EXIT(expect_runtime_directory(0700, ""), testing::ExitedWithCode(0), "");
  // A base with mode 0777 fails usable_base, which is not an error: the choice falls to the
  // directory under /tmp, as with the variable unset.
  EXPECT_EXIT(expect_runtime_directory(0777, in_tmp), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(expect_runtime_directory(0, in_tmp), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vorn
