/*
 * Checks how a slot's log file is named, opened, resumed, closed and complained about, with a fake
 * answering the platform calls. start_logging needs only the slot's letter and the prefix, so the
 * tests set name by hand and start no process. LOGFD ties the steps together: nonzero means a file
 * is open, and it is the key to the fake's file names.
 */
#include "io/log_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;
using LogFilesTest = SlotTest;

std::string message(const std::string& text) { return bos + text + ceoln; }

TEST_F(LogFilesTest, NameIsPrefixLetterAndLog) {
  struct Case {
    const char* prefix;
    char letter;
    const char* file;
  };
  const Case cases[] = {
      {"VORN", 'B', "VORNB.LOG"},
      {"VORN", '3', "VORN3.LOG"},
      {"logs/run-", 'A', "logs/run-A.LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fake::reset();
    std::strcpy(log_file_prefix, c.prefix);
    LOG_FILE_PREFIX_LEN = static_cast<int32_t>(std::strlen(c.prefix));
    name[2] = c.letter;
    // A nonzero LOGFD would make start_logging resume the open file and never build this row's
    // name.
    LOGFD[2] = 0;
    start_logging(2);
    EXPECT_EQ(LOGMOD[2], 1);
    EXPECT_EQ(fake::state.file_names[LOGFD[2]], c.file);
  }
  name[2] = 0;
}

// 74 prefix characters, the letter, four for .LOG and the NUL make exactly the 80 of
// kLogNameBytes.
TEST_F(LogFilesTest, LongestPrefixStillFits) {
  std::string prefix(74, 'p');
  std::strcpy(log_file_prefix, prefix.c_str());
  LOG_FILE_PREFIX_LEN = 74;
  name[0] = 'Z';
  start_logging(0);
  EXPECT_EQ(fake::state.file_names[LOGFD[0]], prefix + "Z.LOG");
  name[0] = 0;
}

TEST_F(LogFilesTest, OpenFileIsResumedAndAClosedOneReplacedByANewFile) {
  name[0] = 'A';
  start_logging(0);
  int first = LOGFD[0];
  // Pauses logging with the file still open, so the next start only sets LOGMOD again and keeps
  // the descriptor.
  LOGMOD[0] = 0;
  start_logging(0);
  EXPECT_EQ(LOGFD[0], first);
  stop_logging(0);
  EXPECT_EQ(LOGFD[0], 0);
  EXPECT_TRUE(called("rtl_close " + std::to_string(first)));
  start_logging(0);
  EXPECT_NE(LOGFD[0], first);
  stop_logging(0);
  name[0] = 0;
}

TEST_F(LogFilesTest, FileThatCannotBeCreatedLeavesLoggingOffAndIsTriedAgain) {
  name[0] = 'A';
  fake::state.error_text = "No such file or directory";
  fake::fail_next("rtl_creat", SS_NOPRIV);
  EXPECT_FALSE(start_logging(0));
  EXPECT_EQ(LOGMOD[0], 0);
  EXPECT_EQ(LOGFD[0], 0);
  // The reason was copied into log_problem when the create failed; saying it empties log_problem,
  // so the second call prints nothing.
  report_log_failure(0);
  EXPECT_EQ(fake::state.tty_output,
            message("[Can't create log file VORNA.LOG: No such file or directory]"));
  report_log_failure(0);  // said once
  EXPECT_EQ(fake::state.tty_output,
            message("[Can't create log file VORNA.LOG: No such file or directory]"));
  EXPECT_TRUE(start_logging(0));
  EXPECT_EQ(fake::state.file_names[LOGFD[0]], "VORNA.LOG");
  stop_logging(0);
  name[0] = 0;
}

TEST_F(LogFilesTest, AFailedWriteIsSaidOncePerFile) {
  name[0] = 'A';
  fake::state.error_text = "No space left on device";
  const std::string said = message("[Can't write log file VORNA.LOG: No space left on device]");
  const unsigned char chunk[] = "output";
  // Three failing writes into each of two files give two lines: log_write_failed silences the rest
  // until start_logging creates the next file and clears it.
  for (int file = 0; file < 2; ++file) {
    ASSERT_TRUE(start_logging(0));
    fake::state.full_files.push_back(LOGFD[0]);
    for (int i = 0; i < 3; ++i) log_output(0, chunk, 6);
    stop_logging(0);
  }
  EXPECT_EQ(fake::state.tty_output, said + said);
  name[0] = 0;
}

}  // namespace
}  // namespace vorn
