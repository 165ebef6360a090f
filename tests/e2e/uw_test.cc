// UW mode with real shells, seen through a UW terminal: the start-up
// sequence, one window per process, the terminal's window requests, kills
// and the notice after the end, typed bytes of every value, protocol
// negotiation and both ways of ending.
#include <signal.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/uw_peer.h"

namespace e2e {
namespace {

using Events = std::vector<std::string>;

// A session whose terminal speaks UW: what the program writes is decoded by a
// UwPeer, and every protocol error it sees fails the test.
class UwTerminal {
 public:
  explicit UwTerminal(std::vector<std::string> args) : s_({.args = with_prompt(std::move(args))}) {
    s_.options().args.insert(s_.options().args.begin(), "--uw");
  }
  // A UW terminal running the command `options` gives as it is (an attach).
  explicit UwTerminal(Options options) : s_(std::move(options)) {}
  ~UwTerminal() {
    sync();
    for (const std::string& e : peer_.errors()) ADD_FAILURE() << "protocol error " << e;
  }

  Session& session() { return s_; }
  const UwPeer& peer() {
    sync();
    return peer_;
  }

  // Bytes typed by the user, encoded as the terminal sends them.
  void type(std::string_view data) { s_.type(UwPeer::encode(data)); }
  // One of the terminal's own requests.
  void request(int function, int arg) { s_.type(UwPeer::request(function, arg)); }
  // The terminal asks the program to end and leaves UW mode itself: what
  // follows is plain.
  void request_exit() {
    sync();
    peer_.leave_uw_mode();
    request(7, 7);
  }

  // Waits for `needle` in window w after what earlier expects there took.
  testing::AssertionResult expect(int w, std::string_view needle) {
    size_t at = std::string::npos;
    s_.wait_until([&] {
      at = peer().window(w).find(needle, taken_[w - 1]);
      return at != std::string::npos;
    });
    if (at == std::string::npos)
      return testing::AssertionFailure() << "window " << w << " never showed \"" << escape(needle)
                                         << "\"; after the last match it showed \""
                                         << escape(peer_.window(w).substr(taken_[w - 1])) << "\"";
    taken_[w - 1] = at + needle.size();
    return testing::AssertionSuccess();
  }

  // Waits until the events after the ones already taken begin with `wanted`.
  testing::AssertionResult expect_events(const Events& wanted) {
    auto arrived = [&] { return peer().events().size() >= events_taken_ + wanted.size(); };
    s_.wait_until(arrived);
    const Events& all = peer_.events();
    Events got(all.begin() + static_cast<long>(std::min(events_taken_, all.size())), all.end());
    if (got.size() > wanted.size()) got.resize(wanted.size());
    if (got != wanted) {
      auto failure = testing::AssertionFailure() << "events were:";
      for (const std::string& e : got) failure << " [" << e << "]";
      return failure;
    }
    events_taken_ += wanted.size();
    return testing::AssertionSuccess();
  }

  // The events that came after those taken.
  Events new_events() {
    const Events& all = peer().events();
    return Events(all.begin() + static_cast<long>(events_taken_), all.end());
  }

 private:
  void sync() {
    const std::string& out = s_.output();
    if (out.size() > fed_) peer_.feed(std::string_view(out).substr(fed_));
    fed_ = out.size();
  }

  Session s_;
  UwPeer peer_;
  size_t fed_ = 0;
  size_t taken_[UwPeer::kWindows] = {};
  size_t events_taken_ = 0;
};

// The terminal's requests: function number and window.
constexpr int kNew = 0, kKill = 1, kInput = 2, kProtocol = 7;

// The test terminal itself: what it makes of streams, and what it calls an error.
TEST(UwPeer, DecodesWindowsAndEventsAndReportsEveryFault) {
  struct Case {
    std::string stream;
    std::string window1, window2;
    Events events;
    size_t errors;
  };
  const Case cases[] = {
      {"hi\x01\x38\x01\x01\x01\x19" "a\x01\x28\x01\x31\x01\x32\x01\x1a" "b\x01\x28" "A",
       "a\x81\x11", "b\xc1", {"start", "new 1"}, 0},
      {"\x01\x38\x01\x3b\x20\x01\x3c\x20\x01\x0b\x01\x3f" "x", "", "", {"start", "reply 3 20", "reply 4 20", "kill 3", "exit"}, 0},
      {"\x01\x38" "a", "", "", {"start"}, 1},                       // no window selected
      {"\x01\x38\x01\x19\x81\x11\x13", "\x81\x11\x13", "", {"start"}, 3},  // raw bytes
      {"\x01\x38\x01\x19\x01\x28\x01\x19" "a", "a", "", {"start"}, 1},  // meta without data
      {"\x01\x38\x01\x19\x01\x61\x01\x10\x01\x30\x01\x38", "", "", {"start"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(escape(c.stream));
    UwPeer whole, split;
    whole.feed(c.stream);
    for (char b : c.stream) split.feed(std::string_view(&b, 1));
    for (const UwPeer* peer : {&whole, &split}) {
      EXPECT_EQ(peer->window(1), c.window1);
      EXPECT_EQ(peer->window(2), c.window2);
      EXPECT_EQ(peer->events(), c.events);
      EXPECT_EQ(peer->errors().size(), c.errors);
    }
  }
  EXPECT_EQ(UwPeer::encode("a\x01\x11\x13\x81\xe1"),
            "a\x01\x71\x01\x72\x01\x73\x01\x68\x01\x71\x01\x68" "a");
}

TEST(Uw, StartsWithTheStartSequenceAndAWindowForEachProcess) {
  UwTerminal t({"--start-process=1,2"});
  t.session().start();
  EXPECT_TRUE(t.expect_events({"start", "new 1", "new 2"}));
  EXPECT_TRUE(t.expect(1, "<1> "));
  EXPECT_TRUE(t.expect(2, "<2> "));
  EXPECT_EQ(t.peer().plain(), "Begin VORN V5.2 VAX\r\n");
  // The last one started is current: typing goes to it, its output to its window.
  t.type("echo in-$VORN_ID\r");
  EXPECT_TRUE(t.expect(2, "in-2\r\n<2> "));
  EXPECT_EQ(t.peer().window(1), "<1> ");
  t.session().signal(SIGTERM);
  t.session().wait_exit();
  EXPECT_TRUE(t.expect_events({"exit"}));
}

TEST(Uw, WindowRequestsSwitchAndCreateWithoutNotices) {
  UwTerminal t({"--start-process=1"});
  t.session().start();
  ASSERT_TRUE(t.expect(1, "<1> "));
  t.request(kNew, 3);  // creates 3, which the terminal already knows of
  ASSERT_TRUE(t.expect(3, "<3> "));
  t.type("echo three\r");
  EXPECT_TRUE(t.expect(3, "three\r\n<3> "));
  t.request(kInput, 1);  // back to 1
  t.type("echo one\r");
  EXPECT_TRUE(t.expect(1, "one\r\n<1> "));
  // Window 0 names no process: nothing changes.
  t.request(kNew, 0);
  t.request(kKill, 0);
  t.request(kInput, 0);
  t.type("echo still-$VORN_ID\r");
  EXPECT_TRUE(t.expect(1, "still-1\r\n<1> "));
  EXPECT_TRUE(t.expect_events({"start", "new 1"}));
  EXPECT_EQ(t.new_events(), Events{});
  // No messages in any window.
  EXPECT_EQ(t.peer().window(1).find('['), std::string::npos) << escape(t.peer().window(1));
  EXPECT_EQ(t.peer().window(3).find('['), std::string::npos) << escape(t.peer().window(3));
}

TEST(Uw, AKilledWindowIsClosedOnceItsProcessHasEnded) {
  UwTerminal t({"--start-process=1,2"});
  t.session().start();
  ASSERT_TRUE(t.expect_events({"start", "new 1", "new 2"}));
  ASSERT_TRUE(t.expect(2, "<2> "));
  t.request(kKill, 2);
  EXPECT_TRUE(t.expect_events({"kill 2"}));
  // The window can be opened again, and a process that ends by itself closes its own.
  t.request(kInput, 2);
  ASSERT_TRUE(t.expect(2, "<2> "));
  t.type("exit\r");
  EXPECT_TRUE(t.expect_events({"kill 2"}));
  t.request(kInput, 1);
  t.type("echo alive\r");
  EXPECT_TRUE(t.expect(1, "alive\r\n<1> "));
  EXPECT_EQ(t.new_events(), Events{});
}

// A session in UW mode attached from a new UW terminal: the windows of its
// processes open there again, and what a process wrote while no one was
// attached shows in its window.
TEST(Uw, ASessionAttachedFromANewTerminalOpensItsWindowsThere) {
  UwTerminal first({"--session=work", "--start-process=1,2"});
  first.session().start();
  ASSERT_TRUE(first.expect_events({"start", "new 1", "new 2"}));
  ASSERT_TRUE(first.expect(2, "<2> "));
  first.type("while [ ! -e go ]; do sleep 0.1; done; echo made-$((6*7)); : >done\r");
  ASSERT_TRUE(first.expect(2, ": >done\r\n"));
  first.session().hang_up();
  EXPECT_EQ(first.session().wait_exit(), 0);
  first.session().write_file("go", "");
  ASSERT_TRUE(first.session().expect_file("done"));

  UwTerminal second(
      Options{.args = {"attach", "work"}, .env = {{"XDG_RUNTIME_DIR", first.session().run_dir()}}});
  second.session().start();
  EXPECT_TRUE(second.expect_events({"start", "new 1", "new 2"}));
  EXPECT_TRUE(second.expect(2, "made-42\r\n<2> "));
  second.type("echo here-$VORN_ID\r");
  EXPECT_TRUE(second.expect(2, "here-2\r\n<2> "));
  second.request_exit();
  EXPECT_EQ(second.session().wait_exit(), 0);
  EXPECT_TRUE(second.session().expect_no_processes_left());
}

TEST(Uw, TypedBytesOfEveryValueArriveAsTyped) {
  UwTerminal t({"--start-process=1"});
  t.session().start();
  ASSERT_TRUE(t.expect(1, "<1> "));
  t.type("stty raw -echo; echo RE''ADY; head -c 256 | od -An -tx1 -v; stty sane\r");
  ASSERT_TRUE(t.expect(1, "READY"));
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  t.type(all);
  std::string listing;
  for (int b = 0; b < 256; ++b) {
    char hex[8];
    std::snprintf(hex, sizeof hex, " %02x", b);
    listing += hex;
    if (b % 16 == 15) listing += "\n";
  }
  EXPECT_TRUE(t.expect(1, listing));
}

TEST(Uw, NegotiationWithALaterTerminalLeavesTheDecoderWorking) {
  UwTerminal t({"--start-process=1"});
  t.session().start();
  ASSERT_TRUE(t.expect_events({"start", "new 1"}));
  ASSERT_TRUE(t.expect(1, "<1> "));
  // Which protocol? Protocol 1, says the program; a version 3 terminal then
  // tells it to speak protocol 1.
  t.request(kProtocol, 2);
  EXPECT_TRUE(t.expect_events({"reply 3 20"}));
  t.session().type(UwPeer::request(kProtocol, 4) + " ");
  // Asked whether it can speak protocol 1, it switches to it; any other, it offers 1.
  t.session().type(UwPeer::request(kProtocol, 3) + " ");
  EXPECT_TRUE(t.expect_events({"reply 4 20"}));
  t.session().type(UwPeer::request(kProtocol, 3) + "!");
  EXPECT_TRUE(t.expect_events({"reply 3 20"}));
  // Typing and window requests still work, and no name byte reached the shell.
  t.type("echo [ok]\r");
  EXPECT_TRUE(t.expect(1, "echo [ok]\r\n[ok]\r\n<1> "));
  t.request(kNew, 2);
  EXPECT_TRUE(t.expect(2, "<2> "));
  EXPECT_EQ(t.new_events(), Events{});
}

TEST(Uw, ExitAskedByTheTerminalEndsCleanlyWithoutTheExitSequence) {
  UwTerminal t({"--start-process=1"});
  TermState before = t.session().tty_state();
  t.session().start();
  ASSERT_TRUE(t.expect(1, "<1> "));
  t.request_exit();
  EXPECT_EQ(t.session().wait_exit(), 0);
  EXPECT_TRUE(t.expect_events({"start", "new 1"}));
  EXPECT_EQ(t.new_events(), Events{});  // no 0x01 0x3F
  EXPECT_EQ(t.peer().plain(), "Begin VORN V5.2 VAX\r\n" + kClosing);
  EXPECT_TRUE(same_state(before, t.session().tty_state()));
  EXPECT_TRUE(t.session().expect_no_processes_left());
}

TEST(Uw, QuitByKeySendsTheExitSequence) {
  UwTerminal t({"--start-process=1", "--command-character=28"});
  TermState before = t.session().tty_state();
  t.session().start();
  ASSERT_TRUE(t.expect(1, "<1> "));
  t.type("\x1c\x1a");  // control-\ control-z
  ASSERT_TRUE(t.expect(1, "[Do you really want to quit (y or n)?]"));
  t.type("y");
  EXPECT_EQ(t.session().wait_exit(), 0);
  EXPECT_TRUE(t.expect_events({"start", "new 1", "exit"}));
  EXPECT_EQ(t.peer().plain(), kBanner + kClosing);
  EXPECT_TRUE(same_state(before, t.session().tty_state()));
}

// The terminal's requests typed while command mode reads its line are
// acted on at once and are not part of the line.
TEST(Uw, RequestsInsideACommandModeLineAreActedOnAtOnce) {
  UwTerminal t({"--start-process=1", "--command-character=28"});
  t.session().start();
  ASSERT_TRUE(t.expect_events({"start", "new 1"}));
  ASSERT_TRUE(t.expect(1, "<1> "));
  t.type("\x1c+");
  ASSERT_TRUE(t.expect(1, "\r\nCmd>"));
  t.type("Sa");
  t.request(kProtocol, 2);
  EXPECT_TRUE(t.expect_events({"reply 3 20"}));  // before the line is ended
  t.type("b\r");
  ASSERT_TRUE(t.expect(1, "Sab"));
  // The emit string is typed at the next switch to process 1.
  t.request(kNew, 2);
  ASSERT_TRUE(t.expect(2, "<2> "));
  t.request(kInput, 1);
  t.type("\r");
  EXPECT_TRUE(t.expect(1, "ab: not found\r\n<1> "));
  EXPECT_EQ(t.new_events(), Events{});
}

TEST(Uw, HelpSaysWhatTheTerminalsWindowsDo) {
  Session s({.args = {"--help"}});
  s.start();
  EXPECT_EQ(s.wait_exit(), 0);
  for (const char* needle : {"--uw", "window N switches to process N", "kills that subprocess",
                             "exit request ends vorn"})
    EXPECT_NE(s.output().find(needle), std::string::npos) << needle << " missing from " << s.output();
}

}  // namespace
}  // namespace e2e
