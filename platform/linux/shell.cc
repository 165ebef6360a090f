// The user's shell as a subprocess's command language. Its prompt is the
// process's letter, but the shells most people use set their own prompt in
// their start-up files (bash in /etc/bash.bashrc and ~/.bashrc, zsh in its
// .zshrc, sh in the file named by ENV). So the shells we know are pointed at
// start-up files of our own, kept in the runtime directory, that run the
// user's usual files first (their aliases, functions and variables stay) and
// set the prompt last. Any other shell gets the prompt as PS1 and nothing more.
//
// The helper commands (`vorn switch` and the others) are this same binary: a
// process whose PATH finds no vorn gets this binary's directory at the end of
// its PATH, so they work also for a vorn started by its path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/linux/linux_platform.h"

namespace vorn::linux_platform {
namespace {

// The start-up files read the prompt from VORN_PROMPT, since the shell's own
// files overwrite PS1 before ours run; the user's settings that we replace to
// point the shell at our files travel in VORN_ZDOTDIR and VORN_ENV, and our
// files put them back. None of these stays in the shell's environment.
constexpr const char* kBashrc =
    "# VORN's start-up file for bash: the user's own, then the process's prompt.\n"
    "if [ -f ~/.bashrc ]; then . ~/.bashrc; fi\n"
    "if [ -n \"${VORN_PROMPT+x}\" ]; then PS1=$VORN_PROMPT; unset VORN_PROMPT; fi\n";

constexpr const char* kZshenv =
    "# VORN's start-up files for zsh: the user's own, from where zsh would have\n"
    "# read them, then the process's prompt.\n"
    "__vorn_zdotdir=$ZDOTDIR\n"
    "if [[ -n ${VORN_ZDOTDIR+x} ]]; then export ZDOTDIR=$VORN_ZDOTDIR; else unset ZDOTDIR; fi\n"
    "unset VORN_ZDOTDIR\n"
    "if [[ -f ${ZDOTDIR:-$HOME}/.zshenv ]]; then source ${ZDOTDIR:-$HOME}/.zshenv; fi\n"
    "# The user's .zshenv may have moved ZDOTDIR: that is where their .zshrc is.\n"
    "if [[ -n ${ZDOTDIR+x} ]]; then __vorn_user_zdotdir=$ZDOTDIR; fi\n"
    "ZDOTDIR=$__vorn_zdotdir\n"
    "unset __vorn_zdotdir\n";

constexpr const char* kZshrc =
    "if [[ -n ${__vorn_user_zdotdir+x} ]]; then ZDOTDIR=$__vorn_user_zdotdir; else unset ZDOTDIR; fi\n"
    "unset __vorn_user_zdotdir\n"
    "if [[ -f ${ZDOTDIR:-$HOME}/.zshrc ]]; then source ${ZDOTDIR:-$HOME}/.zshrc; fi\n"
    "if [[ -n ${VORN_PROMPT+x} ]]; then PS1=$VORN_PROMPT; unset VORN_PROMPT; fi\n";

constexpr const char* kShEnv =
    "# VORN's start-up file for sh: the user's own ENV file, then the process's prompt.\n"
    "if [ -n \"${VORN_ENV+x}\" ]; then\n"
    "  export ENV=\"$VORN_ENV\"\n"
    "  unset VORN_ENV\n"
    "  case $ENV in\n"
    "    '') ;;\n"
    "    */*) if [ -r \"$ENV\" ]; then . \"$ENV\"; fi ;;\n"
    "    *) if [ -r \"$ENV\" ]; then . \"./$ENV\"; fi ;;\n"
    "  esac\n"
    "else\n"
    "  unset ENV\n"
    "fi\n"
    "if [ -n \"${VORN_PROMPT+x}\" ]; then PS1=$VORN_PROMPT; unset VORN_PROMPT; fi\n";

enum class Kind { other, bash, zsh, sh };

// Known by the name of the program the path leads to, so that /bin/sh is
// taken for what it really is (bash started under another name than "sh"
// reads bash's files, not ENV).
Kind shell_kind(const char* shell) {
  char real[PATH_MAX];
  const char* path = realpath(shell, real) != nullptr ? real : shell;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (std::strcmp(name, "bash") == 0) return Kind::bash;
  if (std::strcmp(name, "zsh") == 0) return Kind::zsh;
  for (const char* sh : {"sh", "dash", "ash", "posh"})
    if (std::strcmp(name, sh) == 0) return Kind::sh;
  return Kind::other;
}

struct StartupFile {
  const char* name;
  const char* text;
};

bool put_directory(const char* path, const StartupFile (&files)[2]) {
  if (!make_private_directory(path)) return false;
  int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return false;
  bool ok = true;
  for (const StartupFile& file : files) ok = ok && replace_file(dir, file.name, file.text) == 0;
  close(dir);
  return ok;
}

// Where a shell finds our start-up files.
struct StartupPaths {
  char bashrc[PATH_MAX];   // bash's --rcfile
  char zdotdir[PATH_MAX];  // zsh's ZDOTDIR
  char sh_env[PATH_MAX];   // sh's ENV
};

bool fits(int n, size_t size) { return n >= 0 && static_cast<size_t>(n) < size; }

// Our start-up files, written once per run (a newer program's files replace
// an older one's); null when they cannot be had. The shells expand ENV, so a
// path with characters they would expand is not offered to them.
const StartupPaths* startup_files() {
  static bool decided = false;
  static bool usable = false;
  static StartupPaths paths;
  if (decided) return usable ? &paths : nullptr;
  decided = true;
  const char* base = runtime_directory();
  if (base == nullptr || std::strpbrk(base, "$`\\\"'") != nullptr) return nullptr;
  char directory[PATH_MAX];
  if (!fits(std::snprintf(directory, sizeof directory, "%s/shell", base), sizeof directory) ||
      !fits(std::snprintf(paths.bashrc, sizeof paths.bashrc, "%s/bashrc", directory),
            sizeof paths.bashrc) ||
      !fits(std::snprintf(paths.zdotdir, sizeof paths.zdotdir, "%s/zsh", directory),
            sizeof paths.zdotdir) ||
      !fits(std::snprintf(paths.sh_env, sizeof paths.sh_env, "%s/env.sh", directory),
            sizeof paths.sh_env))
    return nullptr;
  const StartupFile plain[2] = {{"bashrc", kBashrc}, {"env.sh", kShEnv}};
  const StartupFile zsh_files[2] = {{".zshenv", kZshenv}, {".zshrc", kZshrc}};
  usable = put_directory(directory, plain) && put_directory(paths.zdotdir, zsh_files);
  return usable ? &paths : nullptr;
}

// Moves the user's value of `variable` (if any) into `keeper`, so our
// start-up file can give it back.
void keep_aside(const char* variable, const char* keeper) {
  const char* value = std::getenv(variable);
  if (value != nullptr)
    setenv(keeper, value, 1);
  else
    unsetenv(keeper);
}

bool executable(const char* directory, int length, const char* name) {
  char path[PATH_MAX];
  // An empty entry of PATH stands for the working directory.
  int n = length == 0 ? std::snprintf(path, sizeof path, "./%s", name)
                      : std::snprintf(path, sizeof path, "%.*s/%s", length, directory, name);
  struct stat sb;
  return fits(n, sizeof path) && stat(path, &sb) == 0 && S_ISREG(sb.st_mode) &&
         access(path, X_OK) == 0;
}

// Whether `path` (a PATH value) leads to an executable `name`.
bool on_path(const char* path, const char* name) {
  for (const char* p = path;;) {
    const char* colon = std::strchr(p, ':');
    int length = static_cast<int>(colon != nullptr ? colon - p : std::strlen(p));
    if (executable(p, length, name)) return true;
    if (colon == nullptr) return false;
    p = colon + 1;
  }
}

// The running binary's directory when a `vorn` is there; null otherwise.
const char* helper_directory() {
  static bool decided = false;
  static char directory[PATH_MAX];
  if (!decided) {
    decided = true;
    ssize_t n = readlink("/proc/self/exe", directory, sizeof directory - 1);
    directory[n > 0 ? n : 0] = 0;
    char* slash = std::strrchr(directory, '/');
    if (slash == nullptr || !executable(directory, static_cast<int>(slash - directory), "vorn"))
      directory[0] = 0;
    else
      *slash = 0;
  }
  return directory[0] != 0 ? directory : nullptr;
}

}  // namespace

void prepare_shells() {
  startup_files();
  helper_directory();
}

void exec_shell(const char* shell, const char* argv0, const char* prompt) {
  setenv("PS1", prompt, 1);
  const char* path = std::getenv("PATH");
  const char* helpers = helper_directory();
  if (helpers != nullptr && (path == nullptr || !on_path(path, "vorn"))) {
    // Without a PATH the shells search a default one; it stays in front.
    char extended[PATH_MAX * 4];
    if (fits(std::snprintf(extended, sizeof extended, "%s:%s",
                           path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", helpers),
             sizeof extended))
      setenv("PATH", extended, 1);
  }

  const StartupPaths* files = startup_files();
  Kind kind = files != nullptr ? shell_kind(shell) : Kind::other;
  if (kind != Kind::other) setenv("VORN_PROMPT", prompt, 1);
  switch (kind) {
    case Kind::bash:
      execl(shell, argv0, "--rcfile", files->bashrc, "-i", static_cast<char*>(nullptr));
      return;
    case Kind::zsh:
      keep_aside("ZDOTDIR", "VORN_ZDOTDIR");
      setenv("ZDOTDIR", files->zdotdir, 1);
      break;
    case Kind::sh:
      keep_aside("ENV", "VORN_ENV");
      setenv("ENV", files->sh_env, 1);
      break;
    case Kind::other:
      break;
  }
  execl(shell, argv0, "-i", static_cast<char*>(nullptr));
}

}  // namespace vorn::linux_platform
