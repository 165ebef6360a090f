// Shell completion of the vorn command line: bash's completion function
// asked for the words after a line as bash asks it, with two live sessions
// for the session names; zsh's file checked, loaded by compinit and driven on
// a terminal as a user types Tab.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

const std::string kCompletions = VORN_SOURCE_DIR "/packaging/completion/";

// The directory of the vorn under test first on PATH, as an installed vorn is.
std::pair<std::string, std::optional<std::string>> vorn_on_path() {
  return {"PATH", std::filesystem::path(VORN_BINARY).parent_path().string() + ":/usr/bin:/bin"};
}

// Sources the completion file in a non-interactive bash, sets the line up as
// bash does for a Tab at its end (the words split at spaces and at "="), calls
// the function registered for vorn and prints its replies, one a line.
constexpr const char* kAskBash = R"(
source "$1" || exit 3
COMP_LINE=$2 COMP_POINT=${#2}
read -ra parts <<<"$2"
[[ $2 == *' ' ]] && parts+=("")
COMP_WORDS=()
for part in "${parts[@]}"; do
  while [[ $part == *=* ]]; do COMP_WORDS+=("${part%%=*}" "="); part=${part#*=}; done
  [[ -n $part || ${#COMP_WORDS[@]} -eq 0 || ${COMP_WORDS[-1]} != "=" ]] && COMP_WORDS+=("$part")
done
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
registered=$(complete -p vorn) || exit 4
function=${registered#*-F } function=${function%% *}
COMPREPLY=()
"$function" vorn "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";

// What bash offers at the end of `line`, sorted, as the shell would list it.
std::vector<std::string> bash_offers(const std::string& line, Options options = {}) {
  options.program = "/bin/bash";
  options.args = {"-c", kAskBash, "bash", kCompletions + "vorn.bash", line};
  options.no_terminal = true;
  options.env.push_back(vorn_on_path());
  Session bash(std::move(options));
  bash.start();
  EXPECT_EQ(bash.wait_exit(), 0) << bash.stderr_text();
  EXPECT_EQ(bash.stderr_text(), "");
  std::vector<std::string> words;
  std::istringstream lines(bash.stdout_text());
  for (std::string word; std::getline(lines, word);)
    if (!word.empty()) words.push_back(word);
  std::sort(words.begin(), words.end());
  return words;
}

using Words = std::vector<std::string>;

struct Case {
  std::string line;
  Words offered;
};

TEST(BashCompletion, OffersTheOptionsTheirFixedValuesAndTheCommands) {
  const std::vector<Case> cases = {
      {"vorn --out", {"--output-flags="}},
      // Bash replaces only what follows the "=".
      {"vorn --output-flags=", {"b", "o", "p", "w"}},
      {"vorn --output-flags=b,", {"b,b", "b,o", "b,p", "b,w"}},
      {"vorn --default-output-flag ", {"b", "o", "p", "w"}},
      {"vorn --def=p", {"p"}},
      {"vorn --process-default=", {"subprocess", "top"}},
      {"vorn --gear=", {"infinite"}},
      {"vorn --gear i", {"infinite"}},
      {"vorn --rec", {"--record", "--record="}},
      {"vorn --no-l", {"--no-lock", "--no-log"}},
      {"vorn --no-h", {"--no-history"}},
      {"vorn --he", {"--help"}},
      {"vorn ",
       {"attach", "broadcast", "deassign", "define", "end", "history", "sessions", "show",
        "switch", "upgrade"}},
      {"vorn s", {"sessions", "show", "switch"}},
      {"vorn switch b ", {}},
      {"vorn --uw ", {}},
      {"vorn broadcast --d", {"--device="}},
      {"vorn history --s", {"--session="}},
      {"vorn sessions -", {"--names"}},
  };
  for (const Case& c : cases) EXPECT_EQ(bash_offers(c.line), c.offered) << c.line;
}

TEST(BashCompletion, OffersEveryOptionOfTheHelpOnce) {
  Words options = bash_offers("vorn --");
  for (const char* option : {"--uw", "--command-character=", "--start-process=", "--log",
                             "--log=", "--session=", "--version"})
    EXPECT_EQ(std::count(options.begin(), options.end(), option), 1) << option;
  EXPECT_EQ(std::count_if(options.begin(), options.end(),
                          [](const std::string& o) { return o.rfind("--no-", 0) == 0; }),
            0);
}

TEST(BashCompletion, OffersFileNamesForTheRecordPlaybackAndLogFiles) {
  Session files;  // only its working directory
  files.write_file("demo.rec", "ls\r");
  files.write_file("other", "");
  std::filesystem::create_directory(files.path("demos"));
  for (const char* option : {"--record=", "--playback=", "--log="}) {
    Words offered = bash_offers("vorn " + std::string(option) + files.dir() + "/de");
    EXPECT_EQ(offered, (Words{files.dir() + "/demo.rec", files.dir() + "/demos/"})) << option;
  }
}

TEST(BashCompletion, OffersTheUsersTerminalsToABroadcast) {
  Session vorn({.args = with_prompt({"--start-process=a"})});
  vorn.start();
  ASSERT_TRUE(vorn.expect("<A> "));
  Words devices = bash_offers("vorn broadcast --device=");
  EXPECT_NE(std::find(devices.begin(), devices.end(), vorn.terminal_name()), devices.end());
  for (const std::string& device : devices) EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
  std::string short_name = vorn.terminal_name().substr(5);  // "pts/N"
  // pts/6 also begins pts/60, pts/61...: every terminal offered begins with
  // what was typed, and the one typed whole is among them.
  Words spelled_short = bash_offers("vorn broadcast --device " + short_name);
  EXPECT_NE(std::find(spelled_short.begin(), spelled_short.end(), short_name), spelled_short.end());
  for (const std::string& device : spelled_short) EXPECT_EQ(device.rfind(short_name, 0), 0u) << device;
  vorn.type(kCmd + ctl('z') + "y");
  EXPECT_EQ(vorn.wait_exit(), 0);
}

// Two sessions of one user, each on a terminal of its own, quit at the end.
class TwoSessions : public testing::Test {
 protected:
  void SetUp() override {
    alpha_.start();
    ASSERT_TRUE(alpha_.expect("<A> "));
    beta_.start();
    ASSERT_TRUE(beta_.expect("<A> "));
  }
  void TearDown() override {
    for (Session* s : {&alpha_, &beta_}) {
      s->type(kCmd + ctl('z') + "y");
      EXPECT_EQ(s->wait_exit(), 0);
      EXPECT_TRUE(s->expect_no_processes_left());
    }
  }
  // Options for a program that sees these sessions.
  Options beside() const { return {.env = {{"XDG_RUNTIME_DIR", alpha_.run_dir()}}}; }

  Session alpha_{{.args = with_prompt({"--session=alpha", "--start-process=a"})}};
  Session beta_{{.args = with_prompt({"--session=beta", "--start-process=a"}),
                 .env = {{"XDG_RUNTIME_DIR", alpha_.run_dir()}}}};
};

TEST_F(TwoSessions, BashOffersTheirNamesToAttachEndAndHistory) {
  EXPECT_EQ(bash_offers("vorn attach ", beside()), (Words{"alpha", "beta"}));
  EXPECT_EQ(bash_offers("vorn end ", beside()), (Words{"alpha", "beta"}));
  EXPECT_EQ(bash_offers("vorn end b", beside()), Words{"beta"});
  EXPECT_EQ(bash_offers("vorn history --session=a", beside()), Words{"alpha"});
  EXPECT_EQ(bash_offers("vorn attach alpha ", beside()), Words{});
  EXPECT_EQ(bash_offers("vorn attach "), Words{});  // another runtime directory: none
}

// An interactive zsh on a terminal, with compinit and the completion file's
// directory first in fpath, its start-up files in a scratch ZDOTDIR.
class Zsh : public Session {
 public:
  explicit Zsh(std::string runtime_dir = "")
      : Session({.args = {"-i"}, .program = "/usr/bin/zsh"}) {
    options().env.push_back({"ZDOTDIR", dir()});
    options().env.push_back(vorn_on_path());
    if (!runtime_dir.empty()) options().env.push_back({"XDG_RUNTIME_DIR", runtime_dir});
    write_file(".zshrc",
               "fpath=(" + kCompletions + " $fpath)\n"
               "autoload -Uz compinit && compinit -u -d " + dir() + "/.zcompdump\n"
               "print -r -- \"vorn: ${_comps[vorn]}\"\n"
               "PS1='%% '\n");
  }
};

// Control-U: zsh's line editor erases the line typed so far.
const std::string kEraseLine = "\x15";

bool have_zsh() { return access("/usr/bin/zsh", X_OK) == 0; }

TEST(ZshCompletion, TheFileParsesAndCompinitTakesItForVorn) {
  if (!have_zsh()) GTEST_SKIP() << "zsh is not installed";
  Session check({.args = {"-n", kCompletions + "_vorn"}, .no_terminal = true,
                 .program = "/usr/bin/zsh"});
  check.start();
  EXPECT_EQ(check.wait_exit(), 0);
  EXPECT_EQ(check.stderr_text(), "");

  Zsh zsh;
  zsh.start();
  ASSERT_TRUE(zsh.expect("vorn: _vorn\r\n"));
  ASSERT_TRUE(zsh.expect("% "));
  zsh.type("vorn --out\t");
  EXPECT_TRUE(zsh.expect("vorn --output-flags"));  // the "=" follows, in bold
  EXPECT_TRUE(zsh.expect("="));
  zsh.type("\t");  // the modes, described
  EXPECT_TRUE(zsh.expect("b  -- buffer"));
  EXPECT_TRUE(zsh.expect("w  -- stop"));
  zsh.type(kEraseLine + "vorn --gear=\t");
  EXPECT_TRUE(zsh.expect("infinite"));
  zsh.type(kEraseLine + "vorn --no-hi\t");  // a flag's or --history's --no- form
  EXPECT_TRUE(zsh.expect("story"));
  zsh.type(kEraseLine + "vorn --no-q\t");
  EXPECT_TRUE(zsh.expect("uit-on-idle"));
  zsh.type(kEraseLine + "vorn sw\t");  // the commands, as its --help names them
  EXPECT_TRUE(zsh.expect("itch"));
  zsh.type(kEraseLine + "vorn de\t\t");
  EXPECT_TRUE(zsh.expect("deassign  define"));
  zsh.type(kEraseLine + "exit\r");
  EXPECT_EQ(zsh.wait_exit(), 0);
}

TEST_F(TwoSessions, ZshOffersTheirNamesToAttach) {
  if (!have_zsh()) GTEST_SKIP() << "zsh is not installed";
  Zsh zsh(alpha_.run_dir());
  zsh.start();
  ASSERT_TRUE(zsh.expect("% "));
  zsh.type("vorn attach \t");
  EXPECT_TRUE(zsh.expect("alpha  beta"));
  zsh.type(kEraseLine + "vorn end b\t");
  EXPECT_TRUE(zsh.expect("eta"));
  zsh.type(kEraseLine + "exit\r");
  EXPECT_EQ(zsh.wait_exit(), 0);
}

}  // namespace
}  // namespace e2e
