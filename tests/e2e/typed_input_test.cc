// Typed input that a process cannot take yet: it waits for that process and
// goes in whole once the process reads, while the keyboard goes on; past the
// bound what is typed is refused and told in one line.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using std::chrono::seconds;

// A run with the fixed prompts and process A current, standard error apart.
std::unique_ptr<Session> in_a() {
  Options options;
  options.args = with_prompt({"--start-process=a"});
  options.stderr_to_pipe = true;
  auto s = std::make_unique<Session>(options);
  s->start();
  EXPECT_TRUE(s->expect("<A> "));
  return s;
}

// `lines` numbered lines of 79 characters, each ended by a carriage return
// as a terminal pastes them: 80 bytes a line.
std::string paste_of(int lines) {
  std::string text;
  const std::string filler = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-+=abcdefghijkl";
  for (int n = 1; n <= lines; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d", n);
    text += number + filler.substr(0, 79 - 6) + "\r";
  }
  return text;
}

std::string as_read(std::string text) {
  for (char& c : text)
    if (c == '\r') c = '\n';
  return text;
}

TEST(TypedInput, APasteIntoABusyProcessArrivesWholeWhileCommandKeysWork) {
  auto s = in_a();
  const std::string paste = paste_of((1 << 20) / 80);  // up to the bound
  s->type("sleep 3; head -c " + std::to_string(paste.size()) + " > pasted; echo DO''NE\r");
  s->type(paste);
  // The process is still asleep: the keyboard answers all the same.
  s->type(kCmd + "?");
  EXPECT_TRUE(s->expect(msg("[Processes: Ab*] ")));
  EXPECT_EQ(s->unread().find("DONE"), std::string::npos);
  EXPECT_TRUE(s->expect("DONE\r\n<A> ", milliseconds(30000)));
  EXPECT_TRUE(s->read_file("pasted") == as_read(paste)) << s->read_file("pasted").size() << " bytes";
  for (const char* fault : {"overrun", "refused", "%X"})
    EXPECT_EQ(s->output().find(fault), std::string::npos) << fault;
  s->type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s->wait_exit(), 0);
  EXPECT_EQ(s->stderr_text(), "");
}

// Past the bound of what waits, what is typed is refused, and the screen
// says how much in one line.
TEST(TypedInput, PastTheBoundTypedBytesAreRefusedInOneLine) {
  auto s = in_a();
  s->type("sleep 600\r");
  // The bound and 320 kB more.
  const std::string paste = paste_of((1 << 20) / 80 + 4000);
  s->type(paste);
  std::string line = s->read_until(" typed bytes refused: process A was not taking input]" + kCeoln,
                                   milliseconds(30000));
  // Framed as every message: the bottom line, the text, and a line end.
  size_t open = line.rfind(kBos + "[");
  ASSERT_NE(open, std::string::npos) << escape(line);
  long refused = std::stol(line.substr(open + kBos.size() + 1));
  // The process's own terminal takes some (the system's buffers) before it is full.
  EXPECT_LE(refused, static_cast<long>(paste.size()) - (1 << 20));
  EXPECT_GE(refused, static_cast<long>(paste.size()) - (1 << 20) - 256 * 1024);
  s->type(kCmd + "?");
  EXPECT_TRUE(s->expect(msg("[Processes: Ab*] ")));
  EXPECT_EQ(s->output().find("refused"), s->output().rfind("refused"));
  EXPECT_EQ(s->stderr_text(), "");
  s->type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s->wait_exit(), 0);
}

// A paste far past the bound into a process that takes a byte now and then:
// the keyboard is read on all the same, so the quit typed behind the paste
// reaches the program, and the run ends with the terminal given back.
TEST(TypedInput, TheCommandKeyAnswersBehindAHugePasteIntoASlowReader) {
  Session s({.args = with_prompt({"--start-process=a"}), .stderr_to_pipe = true});
  TermState before = s.tty_state();
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("stty -icanon -echo; echo RE''ADY; while dd bs=4k count=1 of=/dev/null 2>/dev/null; do sleep 0.2; done\r");
  ASSERT_TRUE(s.expect("READY"));
  // 4 MiB, a MiB at a time: each is taken only if the keyboard is read on.
  const std::string paste = paste_of(4 * (1 << 20) / 80);
  for (size_t at = 0; at < paste.size(); at += 1 << 20)
    s.type(std::string_view(paste).substr(at, 1 << 20));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(s.output().ends_with(kClosing));
  EXPECT_TRUE(same_state(before, s.tty_state()));
  EXPECT_EQ(s.stderr_text(), "");
}

}  // namespace
}  // namespace e2e
