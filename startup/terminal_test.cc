// Taking over the terminal: which bits change, which are left as found, and
// that the found state is kept for the exit.
#include "startup/terminal.h"

#include <gtest/gtest.h>

#include "broadcast/broadcast.h"
#include "io/terminal_writer.h"
#include "platform/fake/fake_platform.h"
#include "platform/terminal.h"
#include "settings/settings.h"
#include "tests/unit/program_state.h"

namespace vorn {
namespace {

constexpr uint32_t kPageLength = 0x3C000000;  // 60 lines, in the top byte
// The two basic bits take_tt sets together when BRKTHRU is 1. Their partner TT2_M_BRDCSTMBX
// belongs to the extended word, so the rows name it separately.
constexpr uint32_t kBroadcastBits = TT_M_MBXDSABL | TT_M_NOBRDCST;

// The found pair is what the fake reports as sensed; the set pair is what the last setmode must
// then carry.
struct Case {
  const char* what;
  uint8_t flow;
  int32_t brkthru;
  uint32_t basic_found, extended_found;
  uint32_t basic_set, extended_set;
};

// In the first row four basic bits are cleared and NOECHO is added; with flow 0 TTSYNC stays off,
// while the page length, 0x1 and HANGUP survive.
const Case kCases[] = {
    {"no flow control: TTSYNC cleared although set", 0, 0,
     kPageLength | TT_M_TTSYNC | TT_M_HOSTSYNC | TT_M_ESCAPE | 0x1, TT2_M_HANGUP,
     kPageLength | TT_M_NOECHO | 0x1, TT2_M_HANGUP | TT2_M_PASTHRU},
    {"flow control", 1, 0, kPageLength, 0, kPageLength | TT_M_NOECHO | TT_M_TTSYNC,
     TT2_M_PASTHRU},
    {"no interception: broadcast bits as found (set)", 0, 0, kPageLength | kBroadcastBits,
     TT2_M_BRDCSTMBX, kPageLength | kBroadcastBits | TT_M_NOECHO,
     TT2_M_BRDCSTMBX | TT2_M_PASTHRU},
    {"no interception: broadcast bits as found (clear)", 0, 0, kPageLength, 0,
     kPageLength | TT_M_NOECHO, TT2_M_PASTHRU},
    {"interception", 0, 1, kPageLength, 0, kPageLength | kBroadcastBits | TT_M_NOECHO,
     TT2_M_BRDCSTMBX | TT2_M_PASTHRU},
};

TEST(GetTtInfo, SetsOnlyTheNamedBits) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Every row expects a setmode count of 1, so nothing may carry over from the row before.
    reset_program_state();
    flow_control = c.flow;
    BRKTHRU = c.brkthru;
    // take_tt never touches these fields. Finding them again in what was set shows that the sensed
    // characteristics were altered in place, not built anew.
    fake::state.sensed.devclass = 66;
    fake::state.sensed.type = 7;
    fake::state.sensed.width = 211;
    fake::state.sensed.basic = c.basic_found;
    fake::state.sensed.extended = c.extended_found;
    fake::state.sensed.device_state[5] = 0x5A;

    get_tt_info();

    const TermChars& set = fake::state.last_set;
    EXPECT_EQ(fake::state.setmode_count, 1);
    EXPECT_EQ(set.basic, c.basic_set);
    EXPECT_EQ(set.extended, c.extended_set);
    EXPECT_EQ(set.devclass, 66);
    EXPECT_EQ(set.type, 7);
    EXPECT_EQ(set.width, 211);
    EXPECT_EQ(set.device_state[5], 0x5A);
    // The saved copy must hold the bits as found, which works only because take_tt copies before
    // it edits.
    EXPECT_EQ(TT_SAV_CHR.basic, c.basic_found);
    EXPECT_EQ(TT_SAV_CHR.extended, c.extended_found);
    EXPECT_EQ(TT_CHN, 1);
    EXPECT_EQ(TT_MB_CHN, 2);
  }
}

TEST(GetTtInfo, EachFailureIsSignalledAndTheNextStepStillDone) {
  reset_program_state();
  // Both failures are armed before the one call, so a single pass must get beyond the failed
  // sensemode to reach the failing setmode.
  fake::fail_next("sys_qiow_sensemode", SS_IVCHAN);
  fake::fail_next("sys_qiow_setmode", SS_DEVOFFLINE);
  get_tt_info();
  EXPECT_EQ(fake::state.setmode_count, 1);
  // The order of the lines matters too: 13C is sensemode's SS_IVCHAN, 84 is setmode's
  // SS_DEVOFFLINE.
  EXPECT_EQ(fake::state.err, "signal %X0000013C\nsignal %X00000084\n");
}

}  // namespace
}  // namespace vorn
