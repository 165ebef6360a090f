// The reader of history files, on files made by hand: what a copy leaves out
// of a ring that a write under way may be writing over, and what a history
// that stopped growing says.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/history_file.h"

namespace vorn {
namespace {

struct Ring {
  const char* name;
  uint64_t header[4];  // size, total, writing, stopped
  const char* ring;    // the data behind the header page, as it stands
  int bare;            // >= 0: no header nor ring, the file is that many zeros
  const char* copied;  // what the copy holds
  uint64_t size;       // as the copy found it
  Status stopped;
};

class HistoryFileRead : public testing::TestWithParam<Ring> {
 protected:
  void SetUp() override {
    char path[] = "/tmp/vorn-history-test-XXXXXX";
    ASSERT_NE(mkdtemp(path), nullptr);
    dir = path;
    setenv("VORN_JOB", path, 1);
  }
  void TearDown() override {
    unsetenv("VORN_JOB");
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

// Output so far "abcdefghijkl" in a ring of 8: "ijkl" stand at 0..3, "efgh"
// at 4..7. A write under way of 3 bytes has put "MNO" over "efg".
TEST_P(HistoryFileRead, CopiesOneStretchAndSaysWhyItStopped) {
  const Ring& r = GetParam();
  int fd = open((dir + "/history.B").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  std::string ring = r.ring;
  if (r.bare >= 0) {
    ASSERT_EQ(ftruncate(fd, r.bare), 0);
  } else {
    ASSERT_EQ(pwrite(fd, r.header, sizeof r.header, 0), static_cast<ssize_t>(sizeof r.header));
    ASSERT_EQ(pwrite(fd, ring.data(), ring.size(), 4096), static_cast<ssize_t>(ring.size()));
    ASSERT_EQ(ftruncate(fd, 8192), 0);
  }
  close(fd);
  int out = open((dir + "/out").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(out, 0);
  KeptHistory kept;
  EXPECT_EQ(history_copy_out(nullptr, 'B', out, &kept), SS_NORMAL);
  char got[64] = {};
  ssize_t n = pread(out, got, sizeof got, 0);
  close(out);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), r.copied);
  EXPECT_EQ(kept.copied, std::string(r.copied).size());
  EXPECT_EQ(kept.size, r.size);
  EXPECT_EQ(kept.stopped, r.stopped);
}

const Status kNoSpace = errno_status(ENOSPC);

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryFileRead,
    testing::Values(
        Ring{"quiet", {8, 12, 12, 0}, "ijklefgh", -1, "efghijkl", 8, 0},
        Ring{"write_under_way", {8, 12, 15, 0}, "ijklMNOh", -1, "hijkl", 8, 0},
        Ring{"not_round_yet", {8, 5, 5, 0}, "abcde", -1, "abcde", 8, 0},
        Ring{"write_under_way_goes_round", {8, 5, 10, 0}, "ijcdefgh", -1, "cde", 8, 0},
        Ring{"all_written_over", {8, 12, 21, 0}, "ijklMNOP", -1, "", 8, 0},
        Ring{"stopped_holding_some", {8, 5, 5, kNoSpace}, "abcde", -1, "abcde", 8, kNoSpace},
        Ring{"stopped_holding_none", {8, 0, 0, kNoSpace}, "", -1, "", 8, kNoSpace},
        Ring{"stopped_with_no_room_for_why", {}, "", 32, "", 0, SS_ENDOFFILE},
        Ring{"keeps_none", {}, "", 0, "", 0, 0}),
    [](const testing::TestParamInfo<Ring>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn
