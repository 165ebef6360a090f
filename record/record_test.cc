// Recording and playback against the recording platform, whose clock moves
// only when a test sets it or a scheduled wake ends a sleep.
#include "record/record.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "keyboard/command_mode.h"
#include "platform/rtl.h"
#include "tests/unit/keyboard_fixture.h"

namespace vorn {
namespace {

class RecordTest : public KeyboardTest {
 protected:
  static constexpr int kRecordFd = 5;

  void SetUp() override {
    KeyboardTest::SetUp();
    add_process(0, 'A', true);
  }

  static void start_recording() {
    RECORDING = 1;
    RECORD_FD = kRecordFd;
    startclock();
  }
  static const std::string& recorded() { return fake::state.files[kRecordFd]; }

  // Plays `file` back to the end, as main does after start-up.
  static void play(const std::string& file) {
    fake::state.readable["keys"] = file;
    PLAYBACK = 1;
    PLAYBACK_FD = rtl_open("keys");
    play_back(play_key);
  }

  // The waits the playback asked for, in milliseconds (zero-length looks at
  // what is ready left out).
  static std::vector<std::string> pauses() {
    std::vector<std::string> ms;
    for (const std::string& c : fake::state.calls)
      if (c.rfind("sys_schdwk ", 0) == 0 && c != "sys_schdwk 0") ms.push_back(c.substr(11));
    return ms;
  }

  static std::string ended() { return message("[Vorn: playback ended]"); }
};

TEST_F(RecordTest, KeystrokesAndThePausesBeforeThem) {
  struct Key {
    int64_t gap_ms;  // since the previous key (or the file's creation)
    unsigned char byte;
  };
  start_recording();
  const Key keys[] = {{2000, 'l'}, {0, 's'}, {1270, '\\'}, {0, '\r'}, {200, 'a'}, {300, 'b'},
                      {310, 'c'}, {12340, 'd'}, {0, kCommandChar}, {0, 0}};
  for (const Key& k : keys) {
    fake::state.clock += k.gap_ms;
    record_keystroke(k.byte);
  }
  EXPECT_EQ(recorded(), std::string("\\20\nls\\12\n\\\\\rab\\3\nc\\123\nd\x1c") + '\0');
}

TEST_F(RecordTest, TypedKeysAreRecordedBeforeTheyChange) {
  start_recording();
  delete_char = 8;
  type(kCmd + "?\x08\\");
  EXPECT_EQ(recorded(), kCmd + "?\x08\\\\");
  EXPECT_EQ(pty_input(0), "\x7f\\");
}

// After a failing write (a full disk) nothing more is written, the screen
// says so once, and the keys go on as usual.
TEST_F(RecordTest, AFailingWriteStopsRecordingWithOneNotice) {
  start_recording();
  std::strcpy(record_file, "keys.rec");
  type("a");
  fake::fail_next("rtl_write", SS_DEVOFFLINE);
  type("bcd");
  EXPECT_EQ(recorded(), "a");
  EXPECT_EQ(screen(), message("[Vorn: recording stopped: keys.rec cannot be written]"));
  EXPECT_EQ(pty_input(0), "abcd");
}

TEST_F(RecordTest, PauseLengthsFollowTheGearAndStayWithinAnInt) {
  struct Case {
    const char* text;
    float gear;
    int ms;
  };
  const Case cases[] = {
      {"25", 1.0f, 2500},
      {"25", 4.0f, 625},
      {"25", 0.5f, 5000},
      {"25", -1.0f, 0},
      {"3", 3.0f, 100},
      {"1", 3.0f, 33},  // truncated toward zero
      {"7x", 1.0f, 700},
      {" +7", 1.0f, 700},
      {"x7", 1.0f, 0},
      {"-5", 1.0f, -500},
      {"21474836", 1.0f, 2147483600},
      {"21474837", 1.0f, INT_MAX},
      {"99999999999999999999999", 1.0f, INT_MAX},
      {"-99999999999999999999999", 1.0f, INT_MIN},
      {"1", 1e-30f, INT_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " at " << c.gear);
    EXPECT_EQ(pause_milliseconds(c.text, c.gear), c.ms);
  }
}

TEST_F(RecordTest, EveryItemOfTheFilePlaysBack) {
  struct Case {
    std::string file;
    std::string typed;  // into process A
    std::vector<std::string> pauses;
  };
  const std::string mark79 = "\\" + std::string(78, '0') + "2\n";
  const std::string mark80 = "\\" + std::string(79, '0') + "2\n";
  const Case cases[] = {
      {"", "", {}},
      {"ls\r", "ls\r", {}},
      {"\\20\nls\\12\n\\\\\r", "ls\\\r", {"2000", "1200"}},
      {"a\\\nb", "ab", {}},
      {"a\\-3\nb\\x\nc", "abc", {}},  // negative and unreadable pauses: no wait
      {std::string("\0\xff\n", 3), std::string("\0\xff\n", 3), {}},
      {"a\\", "a", {}},
      {"a\\12", "a", {}},
      {"a" + mark79 + "b", "ab", {"200"}},
      {"a" + mark80 + "b", "a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "file \"" << c.file << "\"");
    SetUp();
    play(c.file);
    EXPECT_EQ(pty_input(0), c.typed);
    EXPECT_EQ(pauses(), c.pauses);
    EXPECT_EQ(screen(), ended());
    EXPECT_EQ(PLAYBACK, 0);
  }
}

TEST_F(RecordTest, WithGearInfiniteNothingWaitsButReadyWorkRunsBetweenItems) {
  GEAR = -1.0f;
  play("a\\50\nb");
  EXPECT_EQ(pty_input(0), "ab");
  EXPECT_EQ(pauses(), std::vector<std::string>{});
  int looks = 0;
  for (const std::string& c : fake::state.calls) looks += c == "sys_schdwk 0" ? 1 : 0;
  EXPECT_EQ(looks, 2);
}

// A failing read ends playback: the byte read before it is not fed again.
TEST_F(RecordTest, AFailingReadEndsPlayback) {
  fake::state.readable["keys"] = "abc";
  PLAYBACK = 1;
  PLAYBACK_FD = rtl_open("keys");
  fake::state.read_sizes[PLAYBACK_FD] = 1;
  fake::state.statuses["rtl_read"] = {SS_NORMAL, SS_DEVOFFLINE};
  play_back(play_key);
  EXPECT_EQ(pty_input(0), "a");
  EXPECT_EQ(screen(), ended());
  EXPECT_EQ(KEYBOARD_LOCKED, 0);
}

// A real key during a pause: with --lock it is dropped; without, it is
// handled at once, and playback ends once the pause is over.
TEST_F(RecordTest, RealKeysDuringAPause) {
  for (int locked = 0; locked < 2; ++locked) {
    SCOPED_TRACE(locked ? "locked" : "not locked");
    SetUp();
    KEYBOARD_LOCKED = locked;
    start_recording();
    // The third sleep is the pause: the first two wait for a's write and
    // look at what is ready after it.
    std::function<void()> during_pause = [&] {
      if (fake::state.hiber_count == 3)
        fake::type_key('k');
      else
        fake::state.on_hiber = during_pause;
    };
    fake::state.on_hiber = during_pause;
    play("a\\30\nb");
    EXPECT_EQ(pty_input(0), locked ? "ab" : "ak");
    EXPECT_EQ(pauses(), std::vector<std::string>{"3000"});
    EXPECT_EQ(fake::state.clock, 3000);  // the pause lasted its length
    EXPECT_EQ(recorded(), locked ? "a\\30\nb" : "ak");
    EXPECT_EQ(KEYBOARD_LOCKED, 0);
    EXPECT_TRUE(keyboard_read_posted());
  }
}

// A wake meant for another wait ends none of a pause.
TEST_F(RecordTest, APauseLastsItsFullLength) {
  fake::state.wake_pending = true;
  msleep(1500);
  EXPECT_EQ(fake::state.clock, 1500);
  msleep(0);
  msleep(-4);
  EXPECT_EQ(fake::state.clock, 1500);
}

// The line of command mode comes from the playback file when its + did,
// and is recorded like every keystroke.
TEST_F(RecordTest, CommandModeLinesArePlayedBackAndRecorded) {
  start_recording();
  play(kCmd + "+Sab\x7f" "c\\\\\rz");
  for (const std::string& c : fake::state.calls) EXPECT_NE(c, "sys_qiow_readvblk");
  EXPECT_EQ(std::string(emitchr[0], static_cast<size_t>(EMITLEN[0])), "ac\\");
  EXPECT_EQ(pty_input(0), "z");
  EXPECT_EQ(recorded(), kCmd + "+Sab\x7f" "c\\\\\rz");  // every keystroke of the line
  EXPECT_EQ(screen(), "\r\nCmd>Sac\\" + ended());
}

// Each keystroke of a typed line is recorded as it comes, with the pause
// before it, the erased ones too.
TEST_F(RecordTest, ATypedCommandModeLineIsRecordedKeyByKey) {
  start_recording();
  fake::state.lines = {"P3\x7f" "400"};
  int reads = 0;
  fake::state.before_waited_read = [&] {
    ++reads;
    if (reads == 3) fake::state.clock += 1200;  // before the DEL
    if (reads == 6) fake::state.clock += 400;   // before the last 0
    if (reads == 7) fake::state.clock += 250;   // before the Return
  };
  type(kCmd);
  fake::state.clock += 5000;
  type("+");
  EXPECT_EQ(recorded(), kCmd + "\\50\n+P3\\12\n\x7f" "40\\4\n0\r");
  EXPECT_EQ(ECHLEN[0], 400);
  EXPECT_EQ(screen(), "\r\nCmd>P400");
}

// A played-back line is one unit with its +: a real key that comes during a
// pause inside it is held until the line is over, then handled by the rules
// of playback: dropped when the keyboard is locked, else it ends playback
// and is handled and recorded itself.
TEST_F(RecordTest, ARealKeyDuringAPlayedBackLineWaitsForTheLine) {
  for (int locked : {1, 0}) {
    SCOPED_TRACE(locked);
    SetUp();
    KEYBOARD_LOCKED = locked;
    start_recording();
    std::function<void()> during_pause = [&] {
      if (fake::state.wake_at == fake::state.clock + 3000)
        fake::type_key('k');
      else
        fake::state.on_hiber = during_pause;
    };
    fake::state.on_hiber = during_pause;
    play(kCmd + "+Sa\\30\nb\rz");
    EXPECT_EQ(std::string(emitchr[0], static_cast<size_t>(EMITLEN[0])), "ab");
    EXPECT_EQ(pty_input(0), locked ? "z" : "k");
    EXPECT_EQ(recorded(), kCmd + "+Sa\\30\nb\r" + (locked ? "z" : "k"));
    EXPECT_EQ(screen(), "\r\nCmd>Sab" + ended());
    EXPECT_TRUE(keyboard_read_posted());
  }
}

TEST_F(RecordTest, ATypedCommandModeLineIsRecorded) {
  start_recording();
  fake::state.lines = {"P300"};
  type(kCmd);
  fake::state.clock += 5000;
  type("+");
  EXPECT_EQ(recorded(), kCmd + "\\50\n+P300\r");
  EXPECT_EQ(ECHLEN[0], 300);
}

}  // namespace
}  // namespace vorn
