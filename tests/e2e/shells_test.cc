// The user's own shells in the processes: the prompt that names the process
// survives the start-up files of bash, zsh and sh while everything else those
// files do still happens, a shell VORN does not know gets the prompt as PS1,
// and the helper commands are found inside a process of a vorn started by
// its path.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// The first of `candidates` that can be run, or "".
std::string find_program(std::vector<std::string> candidates) {
  for (const std::string& path : candidates)
    if (access(path.c_str(), X_OK) == 0) return path;
  return "";
}

// What a user's start-up file typically does: its own prompt, an alias, a
// function and a variable.
const std::string kUserStartup =
    "PS1='bad$ '\n"
    "alias ll='echo alias-ran'\n"
    "f() { echo fun-ran; }\n"
    "X=var-set\n";

struct ShellCase {
  std::string name;
  std::vector<std::string> shell;  // where it may be installed
  // Start-up files, relative to the home directory; "$HOME" in environment
  // values stands for it.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::pair<std::string, std::string>> env;
  // A command whose output shows that the user's own settings are back.
  std::string check;
  std::string checked;
};

void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

std::string with_home(const std::string& text, const std::string& home) {
  std::string out = text;
  size_t at = out.find("$HOME");
  if (at != std::string::npos) out.replace(at, 5, home);
  return out;
}

class StartupFiles : public testing::TestWithParam<ShellCase> {};

TEST_P(StartupFiles, RunAndThePromptStillNamesTheProcess) {
  const ShellCase& c = GetParam();
  std::string shell = find_program(c.shell);
  if (shell.empty()) GTEST_SKIP() << c.name << " is not installed";
  Session s({.args = with_prompt({"--start-process=a"})});
  for (const auto& [file, text] : c.files) {
    std::filesystem::path path = std::filesystem::path(s.home()) / file;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << with_home(text, s.home());
  }
  s.options().env.push_back({"SHELL", shell});
  for (const auto& [name, value] : c.env) s.options().env.push_back({name, with_home(value, s.home())});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("ll; f; echo $X\r");
  EXPECT_TRUE(s.expect("alias-ran\r\n"));
  EXPECT_TRUE(s.expect("fun-ran\r\n"));
  EXPECT_TRUE(s.expect("var-set\r\n"));
  EXPECT_TRUE(s.expect("<A> "));
  s.type(c.check + "\r");
  EXPECT_TRUE(s.expect(with_home(c.checked, s.home()) + "\r\n"));
  EXPECT_TRUE(s.expect("<A> "));
  // The user's own prompt never showed.
  EXPECT_EQ(s.output().find("bad$ "), std::string::npos) << escape(s.output());
}

const std::vector<std::string> kBash = {"/bin/bash", "/usr/bin/bash"};
const std::vector<std::string> kZsh = {"/bin/zsh", "/usr/bin/zsh"};

INSTANTIATE_TEST_SUITE_P(
    Shells, StartupFiles,
    testing::Values(
        // Debian's /etc/bash.bashrc sets PS1 too, before ~/.bashrc.
        ShellCase{"bash", kBash, {{".bashrc", kUserStartup}}, {},
                  "echo ${VORN_PROMPT-none}", "none"},
        ShellCase{"sh_with_ENV", {"/bin/sh"}, {{".shrc", kUserStartup}}, {{"ENV", "$HOME/.shrc"}},
                  "echo ${VORN_ENV-none} $ENV", "none $HOME/.shrc"},
        ShellCase{"zsh", kZsh, {{".zshrc", kUserStartup}}, {},
                  "echo ${ZDOTDIR-none} ${VORN_ZDOTDIR-none}", "none none"},
        // ZDOTDIR from the environment, and a .zshenv that runs first.
        ShellCase{"zsh_with_ZDOTDIR",
                  kZsh,
                  {{"zsh/.zshenv", "Z=zshenv-ran\n"}, {"zsh/.zshrc", kUserStartup}},
                  {{"ZDOTDIR", "$HOME/zsh"}},
                  "echo $Z $ZDOTDIR",
                  "zshenv-ran $HOME/zsh"}),
    [](const testing::TestParamInfo<ShellCase>& info) { return info.param.name; });

TEST(StartupFiles, AShellVornDoesNotKnowGetsThePromptAsPS1) {
  Session s({.args = with_prompt({"--start-process=a"})});
  std::filesystem::copy_file("/bin/dash", s.path("othersh"));
  s.options().env.push_back({"SHELL", s.path("othersh")});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("echo ${ENV-none} ${VORN_PROMPT-none}\r");
  EXPECT_TRUE(s.expect("\r\nnone none\r\n<A> "));
}

// A vorn started by its path: `vorn` alone is found in its processes.
std::string binary_directory() {
  return std::filesystem::path(VORN_BINARY).parent_path().string();
}

TEST(HelperCommands, ReachableWhenNoVornIsOnPath) {
  for (const char* other : {"/usr/bin/vorn", "/bin/vorn"})
    if (access(other, X_OK) == 0) GTEST_SKIP() << other << " is installed";
  Session s({.args = with_prompt({"--start-process=a"})});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("echo $PATH\r");
  EXPECT_TRUE(s.expect("\r\n/usr/bin:/bin:" + binary_directory() + "\r\n<A> "));
  s.type("vorn switch b 'echo h\"\"i'\r");
  EXPECT_TRUE(s.expect(started('B')));
  EXPECT_TRUE(s.expect("echo h\"\"i"));
  s.type("\r");
  EXPECT_TRUE(s.expect("hi\r\n<B> "));
}

TEST(HelperCommands, APathThatFindsAVornStaysAsItIs) {
  Session s({.args = with_prompt({"--start-process=a"})});
  mkdir(s.path("bin").c_str(), 0700);
  s.write_file("bin/vorn", "#!/bin/sh\necho other vorn\n", 0755);
  std::string path = s.path("bin") + ":/usr/bin:/bin";
  s.options().env.push_back({"PATH", path});
  s.start();
  ASSERT_TRUE(s.expect("<A> "));
  s.type("echo $PATH; vorn\r");
  EXPECT_TRUE(s.expect("\r\n" + path + "\r\nother vorn\r\n<A> "));
}

}  // namespace
}  // namespace e2e
