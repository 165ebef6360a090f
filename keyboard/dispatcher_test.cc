#include "keyboard/dispatcher.h"

#include <gtest/gtest.h>

#include <string>

#include "broadcast/broadcast.h"
#include "io/terminal_writer.h"
#include "keyboard/command_keys.h"
#include "keyboard/keys.h"
#include "record/record.h"
#include "tests/unit/keyboard_fixture.h"

namespace vorn {
namespace {

using DispatcherTest = KeyboardTest;

TEST_F(DispatcherTest, EachStateTakesABytePerTheTable) {
  struct Case {
    int8_t state;
    unsigned char byte;
    bool current;  // process A (slot 0) exists either way
    int8_t next;
    std::string sent;     // to A's pseudo-terminal
    std::string written;  // to the screen
  };
  const std::string bell = "\x07";
  const std::string list_current = message("[Processes: Ab*] ");
  const std::string list = message("[Processes: Ab] ");
  const std::string no = " No\r\n";
  // With no process current, state 0 is turned into the command-key state before the byte is
  // looked at, which is why `?` lists the processes at once. A digit such as 5 keeps the line
  // count state because its handler sets it again after the dispatcher has gone back to normal.
  // States 7 and -1 do not exist, so the byte is dropped and the state stays.
  const Case cases[] = {
      {kNormal, 'x', true, kNormal, "x", ""},
      {kNormal, 0, true, kNormal, std::string(1, '\0'), ""},
      {kNormal, 200, true, kNormal, "\xc8", ""},
      {kNormal, kCommandChar, true, kCommandKey, "", ""},
      {kNormal, kCommandChar, false, kCommandKey, "", ""},
      {kNormal, '?', false, kNormal, "", list},  // no process current: a command key at once
      {kCommandKey, kCommandChar, true, kNormal, "\x1c", ""},
      {kCommandKey, kCommandChar, false, kCommandKey, "", ""},
      {kCommandKey, ctrl('n'), true, kCreateSub, "", ""},
      {kCommandKey, ctrl('t'), true, kCreateTop, "", ""},
      {kCommandKey, ctrl('z'), true, kQuitAnswer, "",
       list_current + "[Do you really want to quit (y or n)?]" + ceol + bell},
      {kCommandKey, ctrl('k'), true, kKillAnswer, "",
       bos + std::string("[Do you really want to kill process A (y or n)?]") + ceol + bell},
      {kCommandKey, ctrl('k'), false, kNormal, "", bell},
      {kCommandKey, ctrl('g'), true, kLineCount, "", message("[Enter # lines to move (1-9):")},
      {kCommandKey, ctrl('g'), false, kNormal, "", bell},
      {kCommandKey, '?', true, kNormal, "", list_current},
      {kCommandKey, kDel, true, kNormal, "", ""},
      {kCommandKey, 0, true, kNormal, "", bell},
      {kCommandKey, 200, true, kNormal, "", bell},
      {kCommandKey, '[', true, kNormal, "", bell},
      {kCommandKey, 'a', true, kNormal, "", message("[Already in process Ab, sh]")},
      {kCreateSub, ctrl('t'), true, kCreateTop, "", ""},
      {kCreateTop, ctrl('n'), true, kCreateSub, "", ""},
      {kCreateSub, kDel, true, kNormal, "", ""},
      {kCreateTop, '?', true, kNormal, "", list_current},
      {kCreateSub, '{', true, kNormal, "", bell},
      {kCreateSub, kCommandChar, true, kNormal, "", bell},  // not special here
      {kQuitAnswer, 'n', true, kNormal, "", no},
      {kQuitAnswer, 'x', true, kNormal, "", no},
      {kKillAnswer, 'N', true, kNormal, "", no},
      {kLineCount, '5', true, kLineCount, "", ""},
      {kLineCount, '0', true, kNormal, "", ""},
      {kLineCount, 'x', true, kNormal, "", ""},
      {7, 'x', true, 7, "", ""},
      {-1, 'x', true, -1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << int{c.state} << " byte " << int{c.byte}
                                    << (c.current ? " current" : " none"));
    SetUp();
    add_process(0, 'A', c.current);
    input_state = c.state;
    fake::type_key(c.byte);
    EXPECT_EQ(input_state, c.next);
    EXPECT_EQ(pty_input(0), c.sent);
    EXPECT_EQ(screen(), c.written);
    EXPECT_TRUE(keyboard_read_posted());
  }
}

// Sweeps 9 states, with and without a current process, over all 256 bytes: 4608 keys, each from a
// fresh setup.
TEST_F(DispatcherTest, AnyByteInAnyStateHasAnEffectAndTheReadGoesOn) {
  for (int state = -1; state <= 7; ++state) {
    for (int current = 0; current < 2; ++current) {
      for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "state " << state << " byte " << byte);
        release_started_blocks();
        SetUp();
        add_process(0, 'A', current != 0);
        add_process(1, 'B', false, kTopLevel);
        // The kill question is entered by setting the state directly, so the process it asks about
        // is set by hand too, with -1 for none.
        KILL_PROC = current != 0 ? 0 : -1;
        input_state = static_cast<int8_t>(state);
        try {
          fake::type_key(static_cast<unsigned char>(byte));
        } catch (const fake::Exited& e) {
          EXPECT_EQ(e.status, SS_NORMAL);
          // The exit unwinds out of `tt_srv` before it posts the next read, so the checks below do
          // not apply.
          continue;
        }
        EXPECT_TRUE(keyboard_read_posted());
        // The states -1 and 7 are left out because the dispatcher leaves an unknown state
        // unchanged.
        if (state >= 0 && state <= 6) {
          EXPECT_TRUE(input_state >= 0 && input_state <= 6);
        }
      }
    }
  }
}

TEST_F(DispatcherTest, DeleteCharacterAndDelTradePlaces) {
  delete_char = 8;
  add_process(0, 'A', true);
  // Backspace is typed first and arrives as DEL, then DEL arrives as backspace.
  type("\x08\x7f");
  EXPECT_EQ(pty_input(0), "\x7f\x08");

  // As command keys: DEL reads as C-h (the help screen), backspace as DEL.
  fake::state.tty_writes.clear();
  // The swap comes before the dispatcher looks at its state, so it holds for command keys as well.
  type(kCmd);
  type("\x7f");
  EXPECT_EQ(fake::state.tty_writes.size(), 22u);  // the help screen of a plain run
  fake::state.tty_writes.clear();
  type(kCmd);
  type("\x08");
  EXPECT_TRUE(fake::state.tty_writes.empty());
  EXPECT_EQ(input_state, kNormal);
  EXPECT_EQ(pty_input(0), "\x7f\x08");
}

TEST_F(DispatcherTest, CommandCharacterTwiceSendsItOnce) {
  add_process(0, 'A', true);
  // The first command character only changes the state, the second is sent and returns the state
  // to normal, and z then goes through as plain typing.
  type("\x1c\x1cz");
  EXPECT_EQ(pty_input(0), "\x1cz");
  EXPECT_EQ(input_state, kNormal);
}

TEST_F(DispatcherTest, WithoutACommandCharacterEveryByteGoesToTheProcess) {
  // The byte is compared as an int from 0 to 255, so -1 matches none of them, not even 0xff, which
  // would equal -1 as a signed char.
  CTLCHAR = -1;
  add_process(0, 'A', true);
  type("\x1c\xff?");
  EXPECT_EQ(pty_input(0), "\x1c\xff?");
}

TEST_F(DispatcherTest, WithNoProcessALetterSwitchesWithoutTheCommandCharacter) {
  type("b");
  EXPECT_EQ(screen(), message("[Process B nonexistent\x07 (type C-\\ C-n b to create it)]"));
  EXPECT_EQ(input_state, kNormal);
}

TEST_F(DispatcherTest, AfterQuitHasStartedKeysAreNeitherHandledNorReadAgain) {
  add_process(0, 'A', true);
  QUIT_IN_PROGRESS = 1;
  fake::type_key('x');
  EXPECT_EQ(pty_input(0), "");
  EXPECT_FALSE(keyboard_read_posted());
  // The quit check is the first step of `tt_srv`, ahead of any system call.
  EXPECT_TRUE(fake::state.calls.empty());
}

TEST_F(DispatcherTest, AFailedReadIsReportedAndItsByteHandled) {
  add_process(0, 'A', true);
  // The posted read is cleared first, so the check at the end can only be met by the one `tt_srv`
  // posts itself.
  fake::state.tty_read = fake::PostedRead{};
  input_char = 'q';
  TIOSB.status = SS_DEVOFFLINE;
  tt_srv(1);
  EXPECT_NE(fake::state.err.find("signal %X00000084"), std::string::npos);
  EXPECT_EQ(pty_input(0), "q");
  EXPECT_TRUE(keyboard_read_posted());
}

TEST_F(DispatcherTest, ARefusedReadIsReported) {
  add_process(0, 'A', true);
  // The read refused here is the one posted after q has been handled, not the one that delivered
  // q.
  fake::fail_next("sys_qio_readvblk", SS_IVCHAN);
  fake::type_key('q');
  EXPECT_NE(fake::state.err.find("signal %X0000013C"), std::string::npos);
}

TEST_F(DispatcherTest, PostTermReadsQueuesTheMailboxThenTheKeyboard) {
  for (int brkthru = 0; brkthru < 2; ++brkthru) {
    SetUp();
    fake::state.calls.clear();
    BRKTHRU = brkthru;
    post_term_reads();
    ASSERT_EQ(fake::state.calls.size(), 2u);
    // The mailbox read has to come first in the list of calls, and the keyboard read second.
    EXPECT_EQ(fake::state.calls[0], "sys_qio_readvblk 2");
    EXPECT_EQ(fake::state.calls[1], "sys_qio_readvblk 1");
    EXPECT_EQ(fake::state.mbx_read.ast, brkthru ? broadcast_handler : nullptr);
    EXPECT_EQ(fake::state.mbx_read.buffer, tt_mb);
    EXPECT_EQ(fake::state.mbx_read.length, 256);
    EXPECT_EQ(fake::state.tty_read.ast, tt_srv);
    // The parameter comes back as `from_keyboard`, which is how `tt_srv` tells a completed read
    // from a played-back byte.
    EXPECT_EQ(fake::state.tty_read.astprm, 1);
    EXPECT_EQ(fake::state.tty_read.buffer, &input_char);
    EXPECT_EQ(fake::state.tty_read.length, 1);
    EXPECT_EQ(fake::state.tty_read.iosb, &TIOSB);
  }
  // A global that the loop leaves at 1, put back for the tests that follow.
  BRKTHRU = 0;
}

TEST_F(DispatcherTest, APlayedBackByteQueuesNoRead) {
  add_process(0, 'A', true);
  fake::state.tty_read = fake::PostedRead{};
  PLAYBACK = 1;
  // No read completes in this test, so the status that `tt_srv` checks is set by hand.
  TIOSB.status = SS_NORMAL;
  input_char = 'p';
  tt_srv(0);
  EXPECT_EQ(pty_input(0), "p");
  EXPECT_EQ(fake::state.hiber_count, 1);  // waited for the process to take it
  // Only a key from the keyboard posts the next read; a played-back byte looks for a held key
  // instead, and there is none.
  EXPECT_FALSE(keyboard_read_posted());
}

TEST_F(DispatcherTest, LockedPlaybackDropsRealKeysButKeepsReading) {
  add_process(0, 'A', true);
  RECORDING = 1;
  RECORD_FD = 5;
  PLAYBACK = KEYBOARD_LOCKED = 1;
  // Both keys are discarded before recording and before the dispatcher, so the command character
  // does not change the state and the record file stays empty.
  type("\x1cq");
  EXPECT_EQ(pty_input(0), "");
  EXPECT_EQ(input_state, kNormal);
  EXPECT_EQ(fake::state.files[5], "");
  EXPECT_TRUE(keyboard_read_posted());
  EXPECT_EQ(PLAYBACK, 1);
}

TEST_F(DispatcherTest, ARealKeyEndsAnUnlockedPlaybackAndIsHandled) {
  add_process(0, 'A', true);
  PLAYBACK = 1;
  // The key that stops the playback is not used up by doing so: PLAYBACK is cleared and the same
  // byte goes on to the process.
  fake::type_key('q');
  EXPECT_EQ(PLAYBACK, 0);
  EXPECT_EQ(pty_input(0), "q");
}

TEST_F(DispatcherTest, AKeyTypedWhileAPlayedBackByteIsWaitedForComesAfterIt) {
  add_process(0, 'A', true);
  PLAYBACK = 1;
  TIOSB.status = SS_NORMAL;
  std::string during_wait;
  fake::state.on_hiber = [&] {
    // This key completes while p is still being written. `tt_srv` sees that a played-back byte is
    // in progress, puts k and its status aside and returns without posting a read. Once p is done,
    // k is handled as an ordinary key: it ends the playback, reaches the process and posts the
    // read.
    fake::type_key('k');
    during_wait = pty_input(0);
  };
  input_char = 'p';
  tt_srv(0);
  EXPECT_EQ(during_wait, "p");  // the real key waited for the played-back one
  EXPECT_EQ(pty_input(0), "pk");
  EXPECT_EQ(PLAYBACK, 0);
  EXPECT_TRUE(keyboard_read_posted());
}

}  // namespace
}  // namespace vorn
