#include "uw/uw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/exit.h"
#include "io/terminal_writer.h"
#include "keyboard/command_mode.h"
#include "platform/status.h"
#include "platform/timers.h"
#include "processes/process_table.h"
#include "settings/settings.h"
#include "tests/unit/keyboard_fixture.h"

namespace vorn {
namespace {

std::string S(const char* bytes, size_t n) { return std::string(bytes, n); }

// Windows 1 and 3 hold subprocesses (1 current), window 4 a login.
class UwDecoderTest : public KeyboardTest {
 protected:
  void SetUp() override {
    KeyboardTest::SetUp();
    uw = 1;
    NPROC = 7;
    first_name = '1';
    last_name = '7';
    CTLCHAR = -1;
    defmode = 'p';
    flow_control = 1;
    add_process(0, '1', true);
    add_process(2, '3');
    add_process(3, '4', false, kTopLevel);
  }

  // A slot comp_srv gave back has given back its block too.
  void TearDown() override {
    for (int s = 0; s < kMaxSlots; ++s)
      if (name[s] == 0) tpline[s] = otpline[s] = nullptr;
    KeyboardTest::TearDown();
  }

  // Makes quit the handler that rtl_exit runs.
  void declare_exit_handler() {
    exit_block_ = ExitHandlerBlock{nullptr, quit, 0, &ST};
    sys_dclexh(&exit_block_);
  }

 private:
  ExitHandlerBlock exit_block_{};
};

TEST_F(UwDecoderTest, ByteStreamsAndWhatTheyDo) {
  struct Case {
    const char* what;
    std::string typed;
    std::string to_window_1;   // what process 1 receives
    std::string screen;        // what the terminal receives
    char current;              // the current process afterwards
    std::vector<uint32_t> killed;
  };
  const uint32_t pid3 = 0x302;
  const Case cases[] = {
      {"plain data", "ab", "ab", "", '1', {}},
      {"every byte but 0x01 is data", S("\x00\x7f\x80\xff\x11\x13", 6),
       S("\x00\x7f\x80\xff\x11\x13", 6), "", '1', {}},
      {"function 0 switches", "\x01\x43", "", "", '3', {}},
      {"function 2 switches", "\x01\x53", "", "", '3', {}},
      {"bit 7 of a function byte is not looked at", "\x01\xc3", "", "", '3', {}},
      {"function 0 creates, with no notice", "\x01\x42", "", "", '2', {}},
      {"function 2 creates, with no notice", "\x01\x57", "", "", '7', {}},
      {"the current window again", "\x01\x41", "", "", '1', {}},
      {"window 0 names no process", "\x01\x40\x01\x50" "x", "x", "", '1', {}},
      {"function 1 deletes a subprocess", "\x01\x4b", "", "", '1', {pid3}},
      {"function 1 leaves a login alone", "\x01\x4c", "", "", '1', {}},
      {"function 1 on a free window", "\x01\x4d", "", "", '1', {}},
      {"function 1 on window 0", "\x01\x48", "", "", '1', {}},
      {"functions 3 and 4 are consumed", "\x01\x5a\x01\x62" "x", "x", "", '1', {}},
      {"meta", "\x01\x6d" "a", "\xe1", "", '1', {}},
      {"any meta argument", "\x01\x68" "a" "\x01\x6f" "b", "\xe1\xe2", "", '1', {}},
      {"meta is spent by one byte", "\x01\x6d" "ab", "\xe1" "b", "", '1', {}},
      {"a second meta adds nothing", "\x01\x6d\x01\x6d" "ab", "\xe1" "b", "", '1', {}},
      {"meta waits across a function", "\x01\x6d\x01\x5a" "a", "\xe1", "", '1', {}},
      {"control characters", "\x01\x71\x01\x72\x01\x73", "\x01\x11\x13", "", '1', {}},
      {"meta on a control character", "\x01\x68\x01\x71\x01\x68\x01\x73", "\x81\x93", "", '1', {}},
      {"function 6 without a character", "\x01\x70\x01\x74\x01\x77" "x", "x", "", '1', {}},
      {"ask", "\x01\x7a", "", "\x01\x3b\x20", '1', {}},
      {"can speak protocol 1", "\x01\x7b\x20" "x", "x", "\x01\x3c\x20", '1', {}},
      {"can speak protocol 2", "\x01\x7b\x21" "x", "x", "\x01\x3b\x20", '1', {}},
      {"speak protocol 1", "\x01\x7c\x20" "x", "x", "", '1', {}},
      {"speak protocol 2", "\x01\x7c\x21" "x", "x", "", '1', {}},
      {"the name byte is never data", "\x01\x7b\x61\x01\x7c\xff" "x", "x", "\x01\x3b\x20", '1', {}},
      {"a 0x01 in place of the name", "\x01\x7b\x01\x7a", "", "\x01\x3b\x20", '1', {}},
      {"a 0x01 in place of the name, then data", "\x01\x7c\x01\x6d" "a", "\xe1", "", '1', {}},
      {"a version 3 terminal's reply", "\x01\x7a\x01\x7c\x20" "ok", "ok", "\x01\x3b\x20", '1', {}},
      {"protocol control without meaning", "\x01\x78\x01\x79\x01\x7d\x01\x7e" "x", "x", "", '1', {}},
      {"bit 6 clear drops both bytes", "\x01\x30" "x", "x", "", '1', {}},
      {"bit 6 clear, high bit set", "\x01\x81" "x", "x", "", '1', {}},
      {"0x01 0x01 drops both and escapes again", "\x01\x01\x7a", "", "\x01\x3b\x20", '1', {}},
      {"0x01 0x01 then data", "\x01\x01\x01\x30" "x", "x", "", '1', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    type(c.typed);
    EXPECT_EQ(pty_input(0), c.to_window_1);
    EXPECT_EQ(screen(), c.screen);
    ASSERT_GE(CUR, 0);
    EXPECT_EQ(name[CUR], c.current);
    EXPECT_EQ(fake::state.killed, c.killed);
    EXPECT_EQ(uw_state, kUwData);
    EXPECT_EQ(mac_command, 0);
    EXPECT_TRUE(keyboard_read_posted());
  }
}

// From any state the decoder can be in, with or without meta pending, any
// byte leaves it in a state it knows, and an ask after it is answered at once.
TEST_F(UwDecoderTest, AnAskIsAnsweredWhateverCameBefore) {
  for (int state : {0, 1, 2, 3, 9}) {
    for (int meta = 0; meta < 2; ++meta) {
      for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(testing::Message() << "state " << state << " meta " << meta << " byte " << byte);
        TearDown();
        SetUp();
        uw_state = static_cast<uint8_t>(state);
        uw_meta = static_cast<uint8_t>(meta);
        try {
          type(std::string(1, static_cast<char>(byte)));
        } catch (const fake::Exited& e) {
          EXPECT_EQ(e.status, SS_NORMAL);  // the terminal asked to end
          continue;
        }
        EXPECT_LE(uw_state, kUwSetProtocol);
        EXPECT_EQ(mac_command, 0);
        fake::state.tty_output.clear();
        type("\x01\x7a");
        EXPECT_EQ(screen().substr(screen().size() < 3 ? 0 : screen().size() - 3), "\x01\x3b\x20");
        EXPECT_EQ(uw_state, kUwData);
        EXPECT_TRUE(keyboard_read_posted());
      }
    }
  }
}

TEST_F(UwDecoderTest, ADeletedWindowIsClosedOnceItsProcessHasEnded) {
  int slot = 1;
  type("\x01\x42");  // create window 2 ourselves, for a real spawn completion
  ASSERT_EQ(name[slot], '2');
  uint32_t pid = PID[slot];
  type("\x01\x4a");
  EXPECT_EQ(fake::state.killed, std::vector<uint32_t>{pid});
  EXPECT_EQ(screen(), "");
  EXPECT_EQ(name[slot], '2');  // still there until it has ended
  fake::end_subprocess(pid);
  EXPECT_EQ(screen(), "\x01\x0a");
  EXPECT_EQ(name[slot], 0);
}

TEST_F(UwDecoderTest, ARefusedDeleteIsNotReported) {
  fake::fail_next("sys_delprc", SS_NOPRIV);
  type("\x01\x4b");
  EXPECT_TRUE(fake::state.killed.empty());
  EXPECT_EQ(fake::state.err, "");
  EXPECT_EQ(screen(), "");
  EXPECT_EQ(name[2], '3');
}

TEST_F(UwDecoderTest, ExitAskedByTheTerminalSendsNoExitSequence) {
  declare_exit_handler();
  try {
    type("\x01\x7f");
    FAIL() << "did not exit";
  } catch (const fake::Exited& e) {
    EXPECT_EQ(e.status, SS_NORMAL);
  }
  EXPECT_EQ(screen().find("\x01\x3f"), std::string::npos);
  EXPECT_NE(fake::state.out.find("End VORN"), std::string::npos);
}

// A byte handed on is the user's own typing: a process it creates through
// the command keys opens its window, as one the user creates always does.
TEST_F(UwDecoderTest, ATypedCommandStillSendsItsWindowNotice) {
  TearDown();
  KeyboardTest::SetUp();
  uw = 1;
  NPROC = 7;
  first_name = '1';
  last_name = '7';
  CTLCHAR = -1;
  type("\x0e" "2");  // no process current: every byte is a command key
  ASSERT_EQ(name[1], '2');
  EXPECT_EQ(screen(), "\x01\x02");
}

TEST_F(UwDecoderTest, DuringALockedPlaybackFunctionsStillWork) {
  PLAYBACK = 1;
  KEYBOARD_LOCKED = 1;
  type("a\x01\x72");
  EXPECT_EQ(pty_input(0), "\x11");  // the control character, not the key
  type("\x01\x6d" "b");
  EXPECT_EQ(pty_input(0), "\x11");
  EXPECT_EQ(uw_meta, 1);  // not spent on a byte that was dropped
  type("\x01\x7a\x01\x43");
  EXPECT_EQ(screen(), "\x01\x3b\x20");
  EXPECT_EQ(name[CUR], '3');
  PLAYBACK = 0;
  type("c");
  EXPECT_EQ(pty_input(2), "\xe3");
}

// The line of command mode goes through the decoder byte by byte: an ask
// is answered before the line goes on, a window request is carried out,
// and only the bytes it hands on are part of the line.
TEST_F(UwDecoderTest, TheTerminalsRequestsInsideACommandModeLineAreActedOn) {
  CTLCHAR = kCommandChar;
  fake::state.lines = {"Sa\x01\x7a" "b\x01\x43\x01\x6d" "c\x01\x72"};
  std::vector<std::string> seen;  // the screen as each read begins
  fake::state.before_waited_read = [&] { seen.push_back(screen()); };
  type(kCmd + "+");
  ASSERT_EQ(seen.size(), 13u);  // twelve bytes and the Return
  EXPECT_NE(seen[4].find("\x01\x3b\x20"), std::string::npos) << "the ask waited";
  EXPECT_EQ(name[CUR], '3');
  EXPECT_EQ(std::string(cmdlin), "Sab\xe3\x11");
  // The emit string belongs to the process the line was begun for.
  EXPECT_EQ(std::string(emitchr[0], static_cast<size_t>(EMITLEN[0])), "ab\xe3\x11");
  EXPECT_EQ(EMITLEN[2], 0);
  EXPECT_EQ(pty_input(0), "");
  EXPECT_EQ(pty_input(2), "");
}

// Played-back bytes go through the same decoder as typed ones.
TEST_F(UwDecoderTest, PlayedBackBytesAreDecodedToo) {
  for (unsigned char b : std::string("\x01\x6d" "a" "\x01\x7a" "\x01\x43")) {
    input_char = b;
    TIOSB.status = SS_NORMAL;
    tt_srv(0);
  }
  EXPECT_EQ(pty_input(0), "\xe1");
  EXPECT_EQ(screen(), "\x01\x3b\x20");
  EXPECT_EQ(name[CUR], '3');
}

}  // namespace
}  // namespace vorn
