#include "keyboard/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST_F(DispatcherTest, AnyByteInAnyStateHasAnEffectAndTheReadGoesOn) {
  for (int state = -1; state <= 7; ++state) {
    for (int current = 0; current < 2; ++current) {
      for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "state " << state << " byte " << byte);
        release_started_blocks();
        SetUp();
        add_process(0, 'A', current != 0);
        add_process(1, 'B', false, kTopLevel);
        KILL_PROC = current != 0 ? 0 : -1;
        input_state = static_cast<int8_t>(state);
        try {
          fake::type_key(static_cast<unsigned char>(byte));
        } catch (const fake::Exited& e) {
          EXPECT_EQ(e.status, SS_NORMAL);
          continue;
        }
        EXPECT_TRUE(keyboard_read_posted());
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
  type("\x08\x7f");
  EXPECT_EQ(pty_input(0), "\x7f\x08");

  // As command keys: DEL reads as C-h (the help screen), backspace as DEL.
  fake::state.tty_writes.clear();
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
  type("\x1c\x1cz");
  EXPECT_EQ(pty_input(0), "\x1cz");
  EXPECT_EQ(input_state, kNormal);
}

TEST_F(DispatcherTest, WithoutACommandCharacterEveryByteGoesToTheProcess) {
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
  EXPECT_TRUE(fake::state.calls.empty());
}

TEST_F(DispatcherTest, AFailedReadIsReportedAndItsByteHandled) {
  add_process(0, 'A', true);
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
    EXPECT_EQ(fake::state.calls[0], "sys_qio_readvblk 2");
    EXPECT_EQ(fake::state.calls[1], "sys_qio_readvblk 1");
    EXPECT_EQ(fake::state.mbx_read.ast, brkthru ? broadcast_handler : nullptr);
    EXPECT_EQ(fake::state.mbx_read.buffer, tt_mb);
    EXPECT_EQ(fake::state.mbx_read.length, 256);
    EXPECT_EQ(fake::state.tty_read.ast, tt_srv);
    EXPECT_EQ(fake::state.tty_read.astprm, 1);
    EXPECT_EQ(fake::state.tty_read.buffer, &input_char);
    EXPECT_EQ(fake::state.tty_read.length, 1);
    EXPECT_EQ(fake::state.tty_read.iosb, &TIOSB);
  }
  BRKTHRU = 0;
}

TEST_F(DispatcherTest, APlayedBackByteQueuesNoRead) {
  add_process(0, 'A', true);
  fake::state.tty_read = fake::PostedRead{};
  PLAYBACK = 1;
  TIOSB.status = SS_NORMAL;
  input_char = 'p';
  tt_srv(0);
  EXPECT_EQ(pty_input(0), "p");
  EXPECT_EQ(fake::state.hiber_count, 1);  // waited for the process to take it
  EXPECT_FALSE(keyboard_read_posted());
}

TEST_F(DispatcherTest, LockedPlaybackDropsRealKeysButKeepsReading) {
  add_process(0, 'A', true);
  RECORDING = 1;
  RECORD_FD = 5;
  PLAYBACK = KEYBOARD_LOCKED = 1;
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


// A paste arrives in one read of the system. What it does is what the same
// bytes typed one at a time do, on the screen, in the process and in the
// record; the ordinary bytes between the ones that mean something are
// handled together, by one keyboard completion.
TEST_F(DispatcherTest, APasteInOneReadDoesWhatItsBytesDoOneAtATime) {
  struct Case {
    const char* what;
    std::string keys;
    int reads;  // keyboard reads completed, for the paste in one read
    int8_t delete_to = kDel;
    bool uw_mode = false;
    bool recording = false;
  };
  const Case cases[] = {
      {"plain text", "echo hello\r", 1},
      {"a command key between runs", "ab" + kCmd + "?cd\r", 4},
      {"the command character twice", "x" + kCmd + kCmd + "yz", 4},
      {"the delete swap", "a\x08" "b\x7f" "c", 3, 8},
      {"flow control", "a\x11" "b\x13" "c", 3},
      {"a line count", "ab" + kCmd + "\x07" "12x", 6},
      {"recorded, backslashes doubled", "a\\b\rc", 1, kDel, false, true},
      {"UW mode: byte by byte", "abc", 3, kDel, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sent[2], shown[2], record[2];
    int8_t state_after[2];
    for (int in_one_read = 0; in_one_read < 2; ++in_one_read) {
      SetUp();
      add_process(0, 'A', true);
      add_process(1, 'B');
      delete_char = static_cast<uint8_t>(c.delete_to);
      uw = c.uw_mode ? 1 : 0;
      if (c.uw_mode) CTLCHAR = -1;
      RECORDING = c.recording ? 1 : 0;
      RECORD_FD = 5;
      fake::state.calls.clear();
      if (in_one_read)
        fake::type_keys(c.keys);
      else
        type(c.keys);
      sent[in_one_read] = pty_input(0) + "|" + pty_input(1);
      shown[in_one_read] = screen();
      record[in_one_read] = fake::state.files[5];
      state_after[in_one_read] = input_state;
      EXPECT_TRUE(keyboard_read_posted());
      EXPECT_TRUE(fake::state.typed_ahead.empty());
    }
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(record[1], record[0]);
    if (c.recording) {
      EXPECT_EQ(record[1], "a\\\\b\rc");  // every byte, as typed
    }
    EXPECT_EQ(state_after[1], state_after[0]);
    EXPECT_EQ(std::count(fake::state.calls.begin(), fake::state.calls.end(), "sys_qio_readvblk 1"), c.reads);
  }
}

// Playback sees every real key on its own: a locked one drops each, an
// unlocked one ends at the first and the rest are typed as usual.
TEST_F(DispatcherTest, APasteDuringPlaybackIsReadKeyByKey) {
  add_process(0, 'A', true);
  PLAYBACK = KEYBOARD_LOCKED = 1;
  fake::type_keys("abc");
  EXPECT_EQ(pty_input(0), "");
  EXPECT_EQ(fake::state.typed_runs, 0);
  EXPECT_TRUE(keyboard_read_posted());
  KEYBOARD_LOCKED = 0;
  fake::type_keys("xyz");
  EXPECT_EQ(PLAYBACK, 0);
  EXPECT_EQ(pty_input(0), "xyz");
}

}  // namespace
}  // namespace vorn
