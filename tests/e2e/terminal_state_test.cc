// What a process sets on the terminal stays its own, with real shells: a
// small model of a terminal reads every byte that reaches the user's one.
// What B sets is gone on a switch to A and back on the switch to B, and the
// terminal is at its defaults, the user's title back, once VORN ends, is
// detached, or lends it to the pager.
#include <signal.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// The part of a terminal's state the model follows, and a line that names
// all of it that is not at the defaults ("" at the defaults).
class TerminalModel {
 public:
  void feed(std::string_view bytes) {
    for (char c : bytes) byte(static_cast<unsigned char>(c));
  }
  std::string changed() const {
    std::string t;
    for (const auto& [n, on] : priv_)
      if (on != (n == 7 || n == 25)) t += "?" + std::to_string(n) + (on ? "h " : "l ");
    if (alt_) t += "alt ";
    if (keypad_) t += "keypad ";
    if (insert_) t += "insert ";
    if (newline_) t += "newline ";
    if (!sgr_.empty()) {
      t += "sgr";
      for (const std::string& p : sgr_) t += " " + p;
      t += " ";
    }
    if (g0_ != 'B') t += std::string("g0 ") + g0_ + " ";
    if (g1_ != 'B') t += std::string("g1 ") + g1_ + " ";
    if (so_) t += "shifted ";
    if (cursor_ != 0) t += "cursor " + std::to_string(cursor_) + " ";
    if (title_ != kUsers) t += "title " + title_;
    return t;
  }
  size_t titles_pushed() const { return titles_.size(); }
  static constexpr const char* kUsers = "<the user's>";

 private:
  struct Saved {
    std::vector<std::string> sgr;
    char g0 = 'B', g1 = 'B';
    bool so = false;
  };
  void byte(unsigned char c) {
    if (c == 0x1b && state_ != kOsc) {
      state_ = kEsc;
      seq_.clear();
      return;
    }
    switch (state_) {
      case kText:
        if (c == 0x0e || c == 0x0f) so_ = c == 0x0e;
        return;
      case kEsc:
        if (c == '[') state_ = kCsi;
        else if (c == ']') state_ = kOsc;
        else if (c == '(' || c == ')') seq_ = static_cast<char>(c), state_ = kCharset;
        else {
          if (c == '=') keypad_ = true;
          if (c == '>') keypad_ = false;
          if (c == '7') saved_ = save();
          if (c == '8') restore(saved_);
          state_ = kText;
        }
        return;
      case kCharset:
        (seq_ == "(" ? g0_ : g1_) = static_cast<char>(c);
        state_ = kText;
        return;
      case kCsi:
        if (c >= 0x40 && c <= 0x7e) {
          csi(static_cast<char>(c));
          state_ = kText;
        } else {
          seq_ += static_cast<char>(c);
        }
        return;
      case kOsc:
        if (c == 0x07 || (c == '\\' && !seq_.empty() && seq_.back() == '\x1b')) {
          if (c == '\\') seq_.pop_back();
          if (seq_.rfind("0;", 0) == 0 || seq_.rfind("2;", 0) == 0) title_ = seq_.substr(2);
          seq_.clear();
          state_ = kText;
        } else {
          seq_ += static_cast<char>(c);
        }
        return;
    }
  }
  static std::vector<std::string> numbers(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s + ";") {
      if (c == ';' || c == ':') {
        out.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    return out;
  }
  void csi(char final) {
    bool priv = !seq_.empty() && seq_[0] == '?';
    std::vector<std::string> params = numbers(priv ? seq_.substr(1) : seq_);
    if (priv && (final == 'h' || final == 'l')) {
      for (const std::string& p : params) {
        int n = std::stoi(p);
        if (n == 1049 && final == 'h') alt_saved_ = save();
        if (n == 1049 || n == 1047 || n == 47) alt_ = final == 'h';
        else priv_[n] = final == 'h';
        if (n == 1049 && final == 'l') restore(alt_saved_);
      }
    } else if (final == 'h' || final == 'l') {
      for (const std::string& p : params) {
        if (p == "4") insert_ = final == 'h';
        if (p == "20") newline_ = final == 'h';
      }
    } else if (final == 'm') {
      for (const std::string& p : params) {
        if (p.empty() || p == "0") sgr_.clear();
        else sgr_.push_back(p);
      }
    } else if (final == 'q' && !seq_.empty() && seq_.back() == ' ') {
      cursor_ = seq_.size() > 1 ? std::stoi(seq_) : 0;
    } else if (final == 't' && seq_ == "22;0") {
      titles_.push_back(title_);
    } else if (final == 't' && seq_ == "23;0" && !titles_.empty()) {
      title_ = titles_.back();
      titles_.pop_back();
    }
  }
  Saved save() const { return {sgr_, g0_, g1_, so_}; }
  void restore(const Saved& s) {
    sgr_ = s.sgr;
    g0_ = s.g0;
    g1_ = s.g1;
    so_ = s.so;
  }

  enum { kText, kEsc, kCsi, kOsc, kCharset } state_ = kText;
  std::string seq_;
  std::map<int, bool> priv_;
  bool alt_ = false, keypad_ = false, insert_ = false, newline_ = false, so_ = false;
  std::vector<std::string> sgr_;
  char g0_ = 'B', g1_ = 'B';
  int cursor_ = 0;
  std::string title_ = kUsers;
  std::vector<std::string> titles_;
  Saved saved_, alt_saved_;
};

// Waits until the model of all the session's output so far shows `want`.
testing::AssertionResult model_shows(Session& s, const std::string& want,
                                     TerminalModel* model_out = nullptr) {
  TerminalModel m;
  bool ok = s.wait_until([&] {
    m = TerminalModel{};
    m.feed(s.output());
    return m.changed() == want;
  });
  if (model_out != nullptr) *model_out = m;
  if (ok) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the terminal shows \"" << m.changed() << "\", not \""
                                     << want << "\"";
}

struct Row {
  const char* name;
  const char* printed;  // what B's shell prints, as printf's format
  const char* shown;    // what the model shows then
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

const Row kRows[] = {
    {"cursor_keys_and_keypad", "\\033[?1h\\033=", "?1h keypad "},
    {"cursor_hidden", "\\033[?25l", "?25l "},
    {"mouse_sgr", "\\033[?1000;1006h", "?1000h ?1006h "},
    {"mouse_motion_and_focus", "\\033[?1003h\\033[?1004h", "?1003h ?1004h "},
    {"bracketed_paste", "\\033[?2004h", "?2004h "},
    {"no_autowrap", "\\033[?7l", "?7l "},
    {"insert_and_newline", "\\033[4h\\033[20h", "insert newline "},
    {"bold_red", "\\033[1;31m", "sgr 1 31 "},
    {"colour_256", "\\033[38;5;208m", "sgr 38 5 208 "},
    {"direct_colour", "\\033[48;2;1;2;3m", "sgr 48 2 1 2 3 "},
    {"line_drawing", "\\033(0", "g0 0 "},
    {"shifted_out", "\\033)0\\016", "g1 0 shifted "},
    {"cursor_style", "\\033[5 q", "cursor 5 "},
    {"title", "\\033]2;my title\\007", "title my title"},
    {"alternate_screen", "\\033[?1049h", "alt "},
};

// B sets each row; A has the defaults; B has its own back; the end leaves
// the terminal at the defaults with the user's title.
class EachMode : public testing::TestWithParam<Row> {};

TEST_P(EachMode, IsTheProcesssOwnAndGoneAtTheEnd) {
  const Row& row = GetParam();
  Session s({.args = with_prompt({"--start-process=a,b"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type(std::string("printf '") + row.printed + "'\r");
  ASSERT_TRUE(model_shows(s, row.shown));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect("[Switch to process Ab"));
  EXPECT_TRUE(model_shows(s, ""));
  s.type(kCmd + "b");
  ASSERT_TRUE(s.expect("[Switch to process Bb"));
  EXPECT_TRUE(model_shows(s, row.shown));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
  TerminalModel m;
  EXPECT_TRUE(model_shows(s, "", &m));
  EXPECT_EQ(m.titles_pushed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, EachMode, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

const char kEverything[] =
    "\\033[?1h\\033=\\033[?25l\\033[?1000;1006h\\033[?2004h\\033[1;31m\\033(0\\033[5 q"
    "\\033]2;tt\\007";
const char kEverythingShown[] =
    "?1h ?25l ?1000h ?1006h ?2004h keypad sgr 1 31 g0 0 cursor 5 title tt";

// Detached, the terminal goes back at the defaults; a new terminal, taken
// at the defaults, gets B's state on the attach.
TEST(TerminalState, GoesBackOnDetachAndComesBackOnAttach) {
  Session first({.args = with_prompt({"--session=modes", "--start-process=a,b"})});
  first.start();
  ASSERT_TRUE(first.expect("<B> "));
  first.type(std::string("printf '") + kEverything + "'\r");
  ASSERT_TRUE(model_shows(first, kEverythingShown));
  first.type(kCmd + ctl('d'));
  EXPECT_EQ(first.wait_exit(), 0);
  TerminalModel m;
  EXPECT_TRUE(model_shows(first, "", &m));
  EXPECT_EQ(m.titles_pushed(), 0u);

  Session second({.args = {"attach", "modes"}, .env = {{"XDG_RUNTIME_DIR", first.run_dir()}}});
  second.start();
  ASSERT_TRUE(second.expect("[Switch to process Bb"));
  EXPECT_TRUE(model_shows(second, kEverythingShown));
  second.type(kCmd + "a");
  ASSERT_TRUE(second.expect("[Switch to process Ab"));
  EXPECT_TRUE(model_shows(second, ""));
  second.type(kCmd + "b");
  EXPECT_TRUE(model_shows(second, kEverythingShown));
  second.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_TRUE(model_shows(second, "", &m));
  EXPECT_EQ(m.titles_pushed(), 0u);
}

// The pager gets the terminal at the defaults; after it, B's state is back.
TEST(TerminalState, GoesBackForThePagerAndComesBackAfterIt) {
  Session s({.args = with_prompt({"--start-process=b"})});
  s.write_file("pager.sh",
               "#!/bin/sh\ncat > /dev/null\ntouch " + s.dir() + "/go\nwhile [ ! -e " + s.dir() +
                   "/end ]; do sleep 0.05; done\n",
               0755);
  s.options().env.push_back({"PAGER", s.path("pager.sh")});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type(std::string("printf '") + kEverything + "'\r");
  ASSERT_TRUE(model_shows(s, kEverythingShown));
  s.type(kCmd + ctl('v'));
  ASSERT_TRUE(s.expect_file("go"));
  TerminalModel m;
  EXPECT_TRUE(model_shows(s, "", &m));
  EXPECT_EQ(m.titles_pushed(), 0u);
  s.write_file("end", "");
  ASSERT_TRUE(s.expect("[Switch to process Bb"));
  EXPECT_TRUE(model_shows(s, kEverythingShown));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

// A job-control stop gives the terminal back at the defaults, the user's
// title back; the continue brings B's state again.
TEST(TerminalState, GoesBackOnAStopAndComesBackOnContinue) {
  const char* job_control =
      "set -m; \"$0\" \"$@\" & echo $! > vorn.pid; fg; echo \"[stopped $?]\"; read line; fg; "
      "echo \"[ended $?]\"";
  Session s({.args = {"-c", job_control, VORN_BINARY, "--start-process=a,b", "--begin-prompt=<",
                      "--end-prompt=> "},
             .program = "/bin/sh"});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  ASSERT_TRUE(s.expect_taken());
  s.type(std::string("printf '") + kEverything + "'\r");
  ASSERT_TRUE(model_shows(s, kEverythingShown));
  ASSERT_TRUE(s.expect_file("vorn.pid"));
  kill(std::stoi(s.read_file("vorn.pid")), SIGTSTP);
  ASSERT_TRUE(s.expect("[stopped 148]"));
  TerminalModel m;
  EXPECT_TRUE(model_shows(s, "", &m));
  EXPECT_EQ(m.titles_pushed(), 0u);
  s.type("\r");
  ASSERT_TRUE(s.expect_taken());
  EXPECT_TRUE(model_shows(s, kEverythingShown)) << escape(s.output().substr(s.output().rfind("[stopped")));
  s.type(kCmd + ctl('z') + "y");
  EXPECT_TRUE(s.expect("[ended 0]"));
  EXPECT_TRUE(model_shows(s, "", &m));
  EXPECT_EQ(m.titles_pushed(), 0u);
}

// Ended by a signal, or by a crash, the terminal still goes back at the defaults.
class EndedBy : public testing::TestWithParam<int> {};

TEST_P(EndedBy, TheTerminalGoesBackAtTheDefaults) {
  Session s({.args = with_prompt({"--start-process=a,b"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type(std::string("printf '") + kEverything + "'\r");
  ASSERT_TRUE(model_shows(s, kEverythingShown));
  s.signal(GetParam());
  EXPECT_NE(s.wait_exit(), -1);
  TerminalModel m;
  EXPECT_TRUE(model_shows(s, "", &m));
  EXPECT_EQ(m.titles_pushed(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndedBy, testing::Values(SIGTERM, SIGHUP, SIGSEGV),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A paste into A after B turned bracketed paste on arrives as typed: A's
// terminal does not wrap it.
TEST(TerminalState, APasteIntoAnotherProcessIsNotWrapped) {
  Session s({.args = with_prompt({"--start-process=a,b"})});
  s.start();
  ASSERT_TRUE(s.expect("<B> "));
  s.type("printf '\\033[?2004h'\r");
  ASSERT_TRUE(model_shows(s, "?2004h "));
  s.type(kCmd + "a");
  ASSERT_TRUE(s.expect("[Switch to process Ab"));
  s.type("cat > notes.txt\r");
  ASSERT_TRUE(s.expect("cat > notes.txt\r\n"));
  TerminalModel m;
  m.feed(s.output());
  const std::string pasted = "pasted line\r";
  // The user's terminal wraps a paste exactly while the mode is on.
  bool wraps = m.changed().find("?2004h") != std::string::npos;
  s.type(wraps ? "\x1b[200~" + pasted + "\x1b[201~" : pasted);
  ASSERT_TRUE(s.expect("pasted line\r\n"));
  s.type(ctl('d'));
  ASSERT_TRUE(s.expect("<A> "));
  EXPECT_EQ(s.read_file("notes.txt"), "pasted line\n");
  s.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(s.wait_exit(), 0);
}

}  // namespace
}  // namespace e2e
