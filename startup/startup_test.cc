// The start-up order: banner forms, VORN$ID, privileges, the UW start, the
// record file's failure, and a rejected line that does nothing at all.
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "broadcast/broadcast.h"
#include "control/exit.h"
#include "platform/privileges.h"
#include "platform/status.h"
#include "platform/terminal.h"
#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

// Runs the real main against the fake platform, which logs each call, the text written and the
// state of the terminal. Both ways main can stop reach the fixture as exceptions, so a test calls
// run with its options and then inspects the log and the program's globals. State set up before
// run, such as a pending wake or a call due to fail, is still in place when main starts.
class StartupOrder : public testing::SlotTest {
 protected:
  // Runs the main line with `args`; the status rtl_exit was given, or -1
  // when main reached a sleep that nothing can end (its final one).
  int64_t run(std::vector<const char*> args) {
    fake::state.argv = std::move(args);
    // Without this the endless loop in sleep_for_good would hang the test; with it, a sleep that
    // has no wake pending throws SleptForGood.
    fake::state.sleeps_need_a_wake = true;
    try {
      main();
      // Falling out of main would also yield -1, so it is flagged here to keep it distinct from a
      // final sleep.
      ADD_FAILURE() << "main returned";
    } catch (const fake::Exited& e) {
      return e.status;
    } catch (const fake::SleptForGood&) {
    }
    return -1;
  }

  // Whether `expected` occur in the recorded calls in this order (each one
  // the beginning of a call's line).
  static bool in_order(const std::vector<std::string>& expected) {
    // One forward pass in which each call can satisfy at most one expected entry; unrelated calls
    // in between are skipped, so a match proves order but not adjacency.
    size_t at = 0;
    for (const std::string& call : fake::state.calls)
      if (at < expected.size() && call.rfind(expected[at], 0) == 0) ++at;
    return at == expected.size();
  }
};

TEST_F(StartupOrder, BannerByCommandCharacter) {
  struct Case {
    std::vector<const char*> args;
    const char* banner;
  };
  // Below 32 the banner adds 64 and lowers the result: 1 gives 65, 'A', shown as control-a, and 0
  // gives 64, '@'. From 32 up it prints ctlchar_str instead, and with --uw the second line is
  // dropped.
  const Case cases[] = {
      {{}, "Begin VORN V5.2 VAX\nType control-\\ control-h for information\n"},
      {{"--command-character=1"}, "Begin VORN V5.2 VAX\nType control-a control-h for information\n"},
      {{"--command-character=0"}, "Begin VORN V5.2 VAX\nType control-@ control-h for information\n"},
      {{"--uw"}, "Begin VORN V5.2 VAX\n"},
      {{"--command-character=32"}, "Begin VORN V5.2 VAX\nType SPC control-h for information\n"},
      {{"--command-character=127"}, "Begin VORN V5.2 VAX\nType DEL control-h for information\n"},
      {{"--command-character=33"}, "Begin VORN V5.2 VAX\nType ! control-h for information\n"},
      {{"--command-character=26"},
       "[Illegal command character (26); using C-\\ instead]\n"
       "Begin VORN V5.2 VAX\nType control-\\ control-h for information\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.banner);
    // Each case needs a fresh fake, since the output is compared whole and would otherwise still
    // hold the earlier banners.
    SetUp();
    EXPECT_EQ(run(c.args), -1);
    EXPECT_EQ(fake::state.out, c.banner);
    EXPECT_EQ(fake::state.err, "");
  }
}

TEST_F(StartupOrder, RunsEachStepInOrder) {
  EXPECT_EQ(run({"--start=a", "--record=keys.rec"}), -1);
  // The exit handler is declared before the terminal is touched, the spawn precedes the first pty
  // read, and the record file exists before any keyboard read is posted.
  EXPECT_TRUE(in_order({"lib_get_foreign", "sys_trnlnm LNM$FILE_DEV VORN$TERM", "sys_dclexh",
                        "sys_trnlnm LNM$PROCESS VORN$ID", "lib_getjpi_privs 516",
                        "lib_getjpi_privs 1043", "lib_asn_wth_mbx", "sys_qiow_sensemode",
                        "sys_qiow_setmode", "lib_spawn", "ptd_read", "rtl_creat keys.rec",
                        "sys_qio_readvblk 2", "sys_qio_readvblk 1", "sys_hiber"}))
      << testing::SlotTest::calls_since(0);
  EXPECT_EQ(fake::state.exit_block->handler, quit);
  EXPECT_EQ(fake::state.exit_block->status, &ST);
  EXPECT_EQ(fake::state.exit_block->arg_count, 0u);
  EXPECT_EQ(NALPH, 26);
  EXPECT_EQ(fake::state.hiber_count, 1);
}

TEST_F(StartupOrder, WithoutUwAllLettersUnmappedAndAllSlotsFree) {
  // Plants a stale process: 'Q' is letter index 16, mapped to slot 3. Only the table reset in
  // initialize can clear both halves.
  name[3] = 'Q';
  PROCNO[16] = 3;
  EXPECT_EQ(run({}), -1);
  for (int l = 0; l < 26; ++l) EXPECT_EQ(PROCNO[l], -1) << l;
  EXPECT_EQ(next_slot(), 0);
  EXPECT_EQ(count_processes(), 0);
  EXPECT_EQ(CUR, -1);
}

TEST_F(StartupOrder, UwStartSequenceBeforeTheFirstProcess) {
  EXPECT_EQ(run({"--uw", "--start=1"}), -1);
  // With --uw the names are digits, '1' to '7', so last_name - first_name + 1 is 7.
  EXPECT_EQ(NALPH, 7);
  ASSERT_GE(fake::state.tty_writes.size(), 2u);
  // initialize sends kUwStart before start_up runs, so it has to be the very first write.
  EXPECT_EQ(fake::state.tty_writes[0], "\x01\x38");
  EXPECT_EQ(fake::state.tty_writes[1], "\x01\x01");
}

TEST_F(StartupOrder, VornIdOfOneCharacterIsTakenAndHidden) {
  struct Case {
    const char* value;  // null: undefined
    char id;
    bool still_defined;
  };
  // Only a translation exactly one character long is taken and deleted; longer or empty ones stay
  // defined. In the last case the name was never there, so its absence afterwards shows no
  // deletion.
  const Case cases[] = {{"B", 'B', false}, {"AB", 0, true}, {"", 0, true}, {nullptr, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(undefined)");
    SetUp();
    if (c.value != nullptr) fake::state.process_names["VORN$ID"] = c.value;
    EXPECT_EQ(run({}), -1);
    EXPECT_EQ(ovorn_id, c.id);
    EXPECT_EQ(fake::state.process_names.count("VORN$ID"), c.still_defined ? 1u : 0u);
    EXPECT_EQ(fake::state.err, "");
  }
}

TEST_F(StartupOrder, PrivilegesDecideInterception) {
  struct Case {
    uint64_t procpriv, imagpriv;
    int32_t no_oper, no_phy_io, brkthru;
    std::vector<std::string> switched_off;
  };
  // NO_OPER and NO_PHY_IO come from the first mask alone, while BRKTHRU needs OPER in either. In
  // the last row the image mask lacks OPER, yet BRKTHRU is 1 because the process mask has it.
  const Case cases[] = {
      {PRV_M_OPER | PRV_M_PHY_IO, 0, 0, 0, 1, {}},
      {0, PRV_M_OPER, 1, 1, 1, {"sys_setprv 0 400000", "sys_setprv 0 40000"}},
      {PRV_M_PHY_IO, 0, 1, 0, 0, {"sys_setprv 0 40000"}},
      {PRV_M_OPER, PRV_M_PHY_IO, 0, 1, 1, {"sys_setprv 0 400000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.procpriv << "/" << c.imagpriv);
    SetUp();
    fake::state.procpriv = c.procpriv;
    fake::state.imagpriv = c.imagpriv;
    EXPECT_EQ(run({}), -1);
    EXPECT_EQ(NO_OPER, c.no_oper);
    EXPECT_EQ(NO_PHY_IO, c.no_phy_io);
    EXPECT_EQ(BRKTHRU, c.brkthru);
    // PRIV held the query results earlier; set_privileges leaves it as the mask, whatever the row.
    EXPECT_EQ(PRIV, PRV_M_PHY_IO);
    EXPECT_EQ(PRIVS, PRV_M_OPER);
    std::vector<std::string> setprv;
    for (const std::string& call : fake::state.calls)
      if (call.rfind("sys_setprv", 0) == 0) setprv.push_back(call);
    EXPECT_EQ(setprv, c.switched_off);
    EXPECT_EQ(fake::state.last_set.basic & TT_M_NOBRDCST, c.brkthru ? TT_M_NOBRDCST : 0u);
  }
}

TEST_F(StartupOrder, ARecordFileThatCannotBeMadeEndsTheRunAfterTheProcessesStarted) {
  fake::fail_next("rtl_creat", SS_NOPRIV);
  EXPECT_EQ(run({"--start=a", "--record=/nonexistent/keys"}), 0);
  // The exit handler is already declared by then, so the exit still deletes the pty of the process
  // just started.
  EXPECT_TRUE(in_order({"lib_spawn", "rtl_creat /nonexistent/keys", "ptd_delete"}));
  EXPECT_EQ(fake::state.err, "/nonexistent/keys: failed\n");
  EXPECT_NE(fake::state.out.find("\nEnd VORN\n"), std::string::npos);
  // The keyboard read is posted after the files are opened, so this exit comes before it.
  EXPECT_EQ(fake::state.tty_read.ast, nullptr);
}

TEST_F(StartupOrder, APlaybackFileThatCannotBeOpenedEndsTheRun) {
  fake::fail_next("rtl_open", SS_NOPRIV);
  EXPECT_EQ(run({"--playback"}), 0);
  EXPECT_EQ(fake::state.err, "VORN.RECORD: failed\n");
  EXPECT_EQ(fake::state.hiber_count, 0);
}

// Both options name VORN.RECORD: the old recording is opened for playback
// before the new record file takes its name.
TEST_F(StartupOrder, PlaybackIsOpenedBeforeTheRecordFileIsMade) {
  // An empty recording opens successfully and leaves nothing to play, so main closes it and goes
  // on to sleep.
  fake::state.readable["VORN.RECORD"] = "";
  EXPECT_EQ(run({"--record", "--playback"}), -1);
  EXPECT_TRUE(in_order({"rtl_open VORN.RECORD", "rtl_creat VORN.RECORD", "sys_qio_readvblk 1",
                        "rtl_close", "sys_hiber"}))
      << testing::SlotTest::calls_since(0);
}

TEST_F(StartupOrder, OnlyExitEndsTheFinalSleep) {
  fake::state.wake_pending = true;  // a wake nobody waited for
  EXPECT_EQ(run({}), -1);
  // The first sleep uses up the pending wake and returns; the loop sleeps again, and that second
  // sleep ends the run.
  EXPECT_EQ(fake::state.hiber_count, 2);
}

TEST_F(StartupOrder, ARejectedLineDoesNothingElse) {
  EXPECT_EQ(run({"--start=a", "--frob"}), CLI_REJECTED);
  EXPECT_EQ(fake::state.err, "vorn: unknown option '--frob'\n");
  EXPECT_EQ(fake::state.out, "");
  EXPECT_EQ(fake::state.exit_block, nullptr);
  // The line is parsed before the exit handler and the banner, so the whole log is fetching the
  // line and exiting.
  EXPECT_EQ(fake::state.calls,
            (std::vector<std::string>{"lib_get_foreign", "rtl_exit 268435458"}));
}

TEST_F(StartupOrder, HelpEndsTheRunBeforeAnythingElse) {
  EXPECT_EQ(run({"--uw", "--help", "--start=a"}), SS_NORMAL);
  EXPECT_NE(fake::state.out.find("Usage: vorn"), std::string::npos);
  EXPECT_EQ(fake::state.err, "");
  EXPECT_EQ(fake::state.exit_block, nullptr);
}

TEST_F(StartupOrder, HelpOnARejectedLineIsRejectedToo) {
  // --help stands before the bad option yet prints nothing, so usage must wait until the whole
  // line has been accepted.
  EXPECT_EQ(run({"--uw", "--help", "--frob"}), CLI_REJECTED);
  EXPECT_EQ(fake::state.out, "");
  EXPECT_EQ(fake::state.err, "vorn: unknown option '--frob'\n");
  EXPECT_EQ(fake::state.exit_block, nullptr);
}

}  // namespace
}  // namespace vorn
