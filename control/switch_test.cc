#include "control/switch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "io/keystroke_delivery.h"
#include "io/terminal_handover.h"
#include "io/terminal_state.h"
#include "io/terminal_writer.h"
#include "processes/process_table.h"
#include "tests/unit/slot_fixture.h"

namespace vorn {
namespace {

using testing::SlotTest;
using SwitchTest = SlotTest;

std::string S(const char* s) { return s; }

TEST_F(SwitchTest, MessagesOnTheBottomLine) {
  struct Case {
    const char* what;
    std::function<void(SwitchTest&)> setup;
    char letter;
    int clear;
    int type;
    std::function<std::string()> expected;
    Status result;
  };
  auto a_current = [](SwitchTest& t) { CUR = t.start('A'); };
  auto a_current_b_there = [](SwitchTest& t) {
    CUR = t.start('A');
    t.start('B');
  };
  auto all_slots = [](SwitchTest& t) {
    for (char l = 'A'; l < 'A' + kMaxSlots; ++l) t.start(l);
    CUR = 0;
  };
  const Case cases[] = {
      {"already there", a_current, 'A', 0, kSwitchOnly,
       [] { return S(bos) + "[Already in process Ab, sh]" + ceoln; }, 1},
      {"switch", a_current_b_there, 'B', 0, kSwitchOnly,
       [] { return S(bos) + "[Switch to process Bb, sh]" + ceoln; }, 1},
      {"switch, clearing", a_current_b_there, 'B', 1, kSwitchOnly,
       [] { return S(clr) + "[Switch to process Bb, sh]" + ceoln; }, 1},
      {"nonexistent", a_current, 'Q', 0, kSwitchOnly,
       [] { return S(bos) + "[Process Q nonexistent\x07 (type C-\\ C-n q to create it)]" + ceoln; },
       0},
      {"nonexistent, clearing, top level by default",
       [](SwitchTest&) { defproc = kTopLevel; }, 'Q', 1, kSwitchOnly,
       [] { return S(bos) + "[Process Q nonexistent\x07 (type C-\\ C-t Q to create it)]" + ceoln; },
       0},
      {"no slots left", all_slots, 'Z', 0, kSubprocess,
       [] { return S(bos) + "[No process slots left--still in Ab]" + ceoln; }, 0},
      {"no slots left, none current",
       [all_slots](SwitchTest& t) {
         all_slots(t);
         CUR = -1;
       },
       'Z', 0, kSubprocess, [] { return S(bos) + "[No process slots left]" + ceoln; }, 0},
      {"create", [](SwitchTest&) {}, 'D', 0, kSubprocess,
       [] { return S(bos) + "[Starting subprocess D..." + ceol + "done; now in process Db, sh]" +
                   ceol + "\r"; },
       1},
      {"create top level, clearing", [](SwitchTest&) {}, 'D', 1, kTopLevel,
       [] { return S(clr) + "[Starting top-level process D..." + ceol +
                   "done; now in process Db, <TOP>]" + ceol + "\r"; },
       1},
      {"create fails, none current", [](SwitchTest&) { fake::fail_next("lib_spawn", 0x1234); },
       'D', 0, kSubprocess,
       [] { return S(bos) + "[Starting subprocess D..." + ceol + "failed!!\x07]" + ceoln; },
       0x1234},
      {"create fails",
       [a_current](SwitchTest& t) {
         a_current(t);
         fake::fail_next("lib_spawn", 0x1234);
       },
       'D', 0, kSubprocess,
       [] { return S(bos) + "[Starting subprocess D..." + ceol + "failed!!\x07--still in Ab]" +
                   ceoln; },
       0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.setup(*this);
    int before = CUR;
    fake::state.tty_output.clear();
    Status result = mov_to(c.letter, c.clear, "", c.type);
    EXPECT_EQ(fake::state.tty_output, c.expected());
    EXPECT_EQ(result, c.result);
    if (result & 1) {
      EXPECT_EQ(name[CUR], c.letter);
    } else {
      EXPECT_EQ(CUR, before);
    }
  }
}

// The user's terminal is put on the screen the process switched to draws on,
// before the message; where they agree not a byte changes.
TEST_F(SwitchTest, TheTerminalGoesToTheScreenOfTheProcessSwitchedTo) {
  const std::string enter = "\x1b[?1049h", leave = "\x1b[?1049l";
  const std::string to_b = S(bos) + "[Switch to process Bb, sh]" + ceoln;
  struct Case {
    bool terminal_alternate, b_full, create;
    std::string expected;
  };
  const Case cases[] = {
      {false, false, false, to_b},
      {true, true, false, to_b},
      {true, false, false, leave + to_b},
      {false, true, false, enter + to_b},
      {true, false, true,
       leave + bos + "[Starting subprocess B..." + ceol + "done; now in process Bb, sh]" + ceol +
           "\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.terminal_alternate << c.b_full << c.create);
    TearDown();
    SetUp();
    CUR = start('A');
    if (!c.create) {
      int b = start('B');
      if (c.b_full) follow_slot(b, reinterpret_cast<const unsigned char*>(enter.data()), 8);
    }
    if (c.terminal_alternate) to_term(enter.data(), 8, CUR);
    fake::state.tty_output.clear();
    EXPECT_EQ(mov_to('B', 0, "", c.create ? kSubprocess : kSwitchOnly), 1u);
    EXPECT_EQ(fake::state.tty_output, c.expected);
    EXPECT_EQ(terminal_full_screen(), c.b_full);
  }
}

void uw_mode() {
  uw = 1;
  NPROC = 7;
  first_name = '1';
  last_name = '7';
  uwLastWin = -1;
}

// Each window is its own screen: the terminal is neither followed nor moved.
TEST_F(SwitchTest, UwLeavesTheScreensAlone) {
  uw_mode();
  mac_command = 1;
  CUR = start('1');
  int b = start('2');
  follow_slot(b, reinterpret_cast<const unsigned char*>("\x1b[?1049h"), 8);
  to_term("\x1b[?1049h", 8, CUR);
  EXPECT_FALSE(terminal_full_screen());
  fake::state.tty_output.clear();
  EXPECT_EQ(mov_to('2', 0, "", kSwitchOnly), 1u);
  EXPECT_EQ(fake::state.tty_output.find("\x1b[?1049"), std::string::npos);
  uwLastWin = -1;
}

TEST_F(SwitchTest, UwStartOpensTheWindowOfItsSlot) {
  uw_mode();
  EXPECT_EQ(mov_to('3', 0, "", kSubprocess), 1u);
  EXPECT_EQ(CUR, 2);
  EXPECT_EQ(fake::state.tty_output, "\x01\x03");  // no message of its own
}

// Asked for by the UW terminal: the failed start's close notice comes once,
// from mov_to, and the message shows in the current process's window.
TEST_F(SwitchTest, UwStartFailureClosesTheWindowOnce) {
  uw_mode();
  CUR = start('1');
  mac_command = 1;
  fake::state.tty_output.clear();
  fake::fail_next("lib_spawn", 0x1234);
  EXPECT_EQ(mov_to('3', 0, "", kSubprocess), 0x1234u);
  EXPECT_EQ(fake::state.tty_output,
            S("\x01\x0b") + "\x01\x19" + bos + "[Couldn't start start process 3]" + ceoln);
  EXPECT_EQ(CUR, 0);
  uwLastWin = -1;
}

TEST_F(SwitchTest, ArrivingRestoresTheChosenModeAndReleasesHeldOutput) {
  CUR = start('A');
  int b = start('B');
  pmode[b] = 'p';
  mode[b] = 'w';
  BUFMOD[b] = 1;
  fake::complete_pty_read(PY_CHN[b], "held");  // stop mode: kept in the read buffer
  EXPECT_EQ(blocked[b], 1);
  fake::state.tty_output.clear();
  mov_to('B', 0, "", kSwitchOnly);
  EXPECT_EQ(CUR, b);
  EXPECT_EQ(mode[b], 'p');
  EXPECT_EQ(BUFMOD[b], 0);
  EXPECT_EQ(fake::state.tty_output, S(bos) + "[Switch to process Bp, sh]" + ceoln + "held");
  EXPECT_TRUE(fake::read_posted(PY_CHN[b]));
}

TEST_F(SwitchTest, TextGoesInAsItsFirstByteThenTheRest) {
  CUR = start('A');
  mov_to('A', 0, "abc", kSwitchOnly);
  EXPECT_TRUE(fake::state.tty_output.empty());  // no message when a text is typed
  EXPECT_EQ(fake::state.ptys[100].writes, (std::vector<std::string>{"a", "bc"}));
}

TEST_F(SwitchTest, TextLongerThanTheWriteBufferIsWrittenWhole) {
  CUR = start('A');
  std::string text(3000, 'x');
  text.back() = 'y';
  mov_to('A', 0, text.c_str(), kSwitchOnly);
  const std::vector<std::string>& writes = fake::state.ptys[100].writes;
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].size(), 1u);
  EXPECT_EQ(writes[1].size(), 1532u);
  EXPECT_EQ(writes[2].size(), 1467u);
  EXPECT_EQ(fake::state.ptys[100].input, text);
}

TEST_F(SwitchTest, EmitStringIsSentEvenAfterARefusedSwitch) {
  CUR = start('A');
  std::strcpy(emitchr[CUR], "zz");
  EMITLEN[CUR] = 2;
  mov_to('Q', 0, "", kSwitchOnly);
  EXPECT_EQ(fake::state.ptys[100].writes, std::vector<std::string>{"zz"});
}

// The release on arrival looks up a switch request into the translation
// buffer before the text is typed; the text is the caller's own value.
TEST_F(SwitchTest, CutTextSurvivesTheRequestLookupOfTheRelease) {
  CUR = start('A');
  int b = start('B');
  fake::complete_pty_read(PY_CHN[b], "saved");
  fake::state.job_names["VORN$SWITCH"] = "xy";
  const std::string cut = "ls\r";
  mov_to('B', 0, cut.c_str(), kSwitchOnly);
  EXPECT_STREQ(trnlnm_string, "xy");
  EXPECT_EQ(fake::state.ptys[PY_CHN[b]].writes, (std::vector<std::string>{"l", "s\r"}));
}

TEST_F(SwitchTest, AFullScreenProgramIsAskedToRedrawAfterTheMessageAndTheSavedOutput) {
  struct Case {
    const char* what;
    const char* output;  // what B printed while A was current
    char to;             // the letter switched to
    int redraws;         // asked of B
  };
  const Case cases[] = {
      {"full screen", "\x1b[?1049hscreen", 'B', 1},
      {"back on the normal screen", "\x1b[?1049hscreen\x1b[?1049l$ ", 'B', 0},
      {"a shell at its prompt", "$ ", 'B', 0},
      {"staying in A", "\x1b[?1049h", 'A', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    CUR = start('A');
    int b = start('B');
    fake::complete_pty_read(PY_CHN[b], c.output);
    mov_to(c.to, 0, "", kSwitchOnly);
    EXPECT_EQ(fake::state.ptys[PY_CHN[b]].redraws, c.redraws);
    if (c.redraws > 0) {
      std::string shown = S(bos) + "[Switch to process Bb, sh]" + ceoln + c.output;
      EXPECT_EQ(fake::state.tty_output.substr(fake::state.tty_output.size() - shown.size()), shown);
      EXPECT_EQ(fake::state.ptys[PY_CHN[b]].shown_at_redraw, fake::state.tty_output.size());
    }
    TearDown();
  }
}

// A message written over B's screen: a full-screen program is asked to
// redraw once, at the next key typed to it or at the next switch to it.
TEST_F(SwitchTest, AMessageOverAFullScreenProgramAsksForARedrawAtTheNextKeyOrSwitch) {
  struct Case {
    const char* what;
    const char* output;  // what B printed
    bool message;        // a message is written while B is current
    bool away_and_back;  // then a switch to A and back to B, before the keys
    int redraws;         // asked of B, all told
  };
  const Case cases[] = {
      {"a key after the message", "\x1b[?1049hscreen", true, false, 2},
      {"a switch after the message", "\x1b[?1049hscreen", true, true, 2},
      {"no message", "\x1b[?1049hscreen", false, false, 1},
      {"a shell", "$ ", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    CUR = start('A');
    int b = start('B');
    fake::complete_pty_read(PY_CHN[b], c.output);
    mov_to('B', 0, "", kSwitchOnly);  // one redraw for a full screen
    if (c.message) term_msg("[Processes: Ab Bb*] ");
    if (c.away_and_back) {
      mov_to('A', 0, "", kSwitchOnly);
      mov_to('B', 0, "", kSwitchOnly);
    }
    to_pty(1, 'k');
    send_typed_input();
    to_pty(1, 'j');
    send_typed_input();
    EXPECT_EQ(fake::state.ptys[PY_CHN[b]].redraws, c.redraws);
    std::string typed;
    for (const std::string& w : fake::state.ptys[PY_CHN[b]].writes) typed += w;
    EXPECT_EQ(typed, "kj");
    TearDown();
  }
}

// With --screens, what was said while the terminal was away comes between
// the switch message and the drawing, whose rows it takes.
TEST_F(SwitchTest, KeptMessagesComeBeforeALastScreen) {
  SCREENS = 1;
  // 5 rows: the switch message, the line naming the rest, one kept, two drawn.
  fake::state.sensed.basic = 5u << 24;
  fake::state.sensed.width = 80;
  CUR = start('A');
  int b = start('B');
  fake::complete_pty_read(PY_CHN[b], "zero\r\none\r\ntwo\r\n<B> ");
  LENT = 1;
  term_msg("[Said meanwhile]");
  LENT = 0;
  fake::state.tty_output.clear();
  mov_to('B', 0, "", kSwitchOnly);
  EXPECT_EQ(fake::state.tty_output,
            S(bos) + "[Switch to process Bb, sh]" + ceoln + bos +
                "[Process B: 11 more bytes in its history: vorn history b]" + ceoln + bos +
                "[Said meanwhile]" + ceoln + "two\r\n<B> ");
}

TEST_F(SwitchTest, TheCurrentProcessIsTheOneWhoseOutputIsServedFirst) {
  CUR = start('A');
  int b = start('B');
  mov_to('B', 0, "", kSwitchOnly);
  EXPECT_EQ(fake::state.preferred, PY_CHN[b]);
  mov_to('C', 0, "", kSubprocess);
  EXPECT_EQ(fake::state.preferred, PY_CHN[CUR]);
  EXPECT_NE(CUR, b);
  mov_to('Q', 0, "", kSwitchOnly);  // refused: it stays
  EXPECT_EQ(fake::state.preferred, PY_CHN[CUR]);
}

TEST_F(SwitchTest, ARequestThatMovesOnAtOnceRedrawsOnlyWhereItLands) {
  // B, on the full screen, asks for a switch to C while its output is released.
  CUR = start('A');
  int b = start('B');
  int c = start('C');
  fake::complete_pty_read(PY_CHN[b], "\x1b[?1049h");
  fake::complete_pty_read(PY_CHN[c], "\x1b[?1049h");
  fake::state.job_names["VORN$SWITCH"] = "c";
  mov_to('B', 0, "", kSwitchOnly);
  EXPECT_EQ(name[CUR], 'C');
  EXPECT_EQ(fake::state.ptys[PY_CHN[b]].redraws, 0);
  EXPECT_EQ(fake::state.ptys[PY_CHN[c]].redraws, 1);
}

TEST_F(SwitchTest, ImageNames) {
  struct Case {
    uint32_t pid;
    const char* image;  // JPI_IMAGNAME; JPI_CLINAME is "sh"
    const char* fail;   // the call that fails first, if any
    const char* shown;
  };
  const Case cases[] = {
      {0, "", nullptr, "<TOP>"},
      {5, "/usr/bin/vim.basic", nullptr, "vim"},
      {5, "/opt/tools/myedit.exe;3", nullptr, "myedit"},
      {5, "noslash", nullptr, "noslash"},
      {5, "", nullptr, "sh"},
      {5, "/usr/bin/top", "lib_getjpi", "<UNKNOWN>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    fake::reset();
    fake::state.images[c.pid] = c.image;
    if (c.fail != nullptr) fake::fail_next(c.fail, 0x1234);
    EXPECT_STREQ(get_image(c.pid), c.shown);
    if (c.pid == 0) {
      EXPECT_TRUE(fake::state.calls.empty());
    }
  }
  fake::state.images[5] = "";
  fake::fail_next("lib_getjpi", SS_NORMAL);
  fake::fail_next("lib_getjpi", 0x1234);  // the command language's name cannot be had
  EXPECT_STREQ(get_image(5), "<UNKNOWN>");
}

}  // namespace
}  // namespace vorn
