/*
 * Checks that claiming and freeing slots keeps both sides of the letter map in step and that the
 * lowest gap is reused first.
 */
#include "processes/process_table.h"

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace vorn {
namespace {

TEST(ProcessTable, SlotsAreClaimedAndFreedWithTheirLetters) {
  reset_process_table();
  claim_slot(0, 'A');
  claim_slot(2, 'C');
  EXPECT_EQ(count_processes(), 2);
  EXPECT_EQ(next_slot(), 1);
  EXPECT_EQ(PROCNO['C' - first_name], 2);
  free_slot(0);
  EXPECT_EQ(PROCNO['A' - first_name], -1);
  EXPECT_EQ(next_slot(), 0);
  EXPECT_EQ(count_processes(), 1);
}

}  // namespace
}  // namespace vorn
