// The exec of an upgrade: the old program writes its state to an anonymous
// file, keeps its descriptors across the exec and runs the new program from
// the descriptor the command sent; the new program reads the state, takes the
// descriptors over and answers the command, or runs the old one again.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/session_server.h"
#include "platform/linux/terminal.h"
#include "platform/linux/whole_io.h"
#include "platform/program_state.h"
#include "platform/timers.h"
#include "platform/upgrade.h"

extern char** environ;

namespace vorn {
namespace linux_platform {
namespace {

const StateSection* const* upper = nullptr;  // the sections above the platform
int upper_count = 0;
UpgradeVeto veto = nullptr;
int own_exe = -1;              // this program's executable, kept from the start
int asked_exe = -1;            // an upgrade asked for: the new program (its command is
                               // the connection held as kUpgrading)
bool main_line_sleeping = false;
char previous[16] = "";        // the version of the program the state came from

constexpr char kStateArgument[] = "--upgrade-state=";
constexpr char kRefusedArgument[] = "--upgrade-refused=";

// ------------------------------------------------ the upgrade's own sections

struct ProgramState {
  char version[16];
  int32_t protocol;
};
ProgramState staged_program;

void write_program(StateWriter& w) {
  ProgramState p{};
  std::snprintf(p.version, sizeof p.version, "%s", kProgramVersion);
  p.protocol = kProtocolVersion;
  w.value(p);
}

bool read_program(StateReader& r) {
  if (!r.value(&staged_program)) return false;
  if (staged_program.version[sizeof staged_program.version - 1] != 0)
    return r.refuse("a version without its end");
  return true;
}

void apply_program() { std::memcpy(previous, staged_program.version, sizeof previous); }

// Every descriptor the program holds travels, whatever part holds it (the log
// files and the record file are the upper parts'); the new program checks
// that each came and takes it over.
std::vector<int> descriptors;

// False, errno set, when they cannot be listed: then none could be kept.
bool list_descriptors() {
  descriptors.clear();
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return false;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    bool kept = end != e->d_name && *end == 0 && fd >= 3 && fd != own && fd != pending_signals_fd();
    if (kept) descriptors.push_back(static_cast<int>(fd));
  }
  closedir(d);
  return true;
}

void write_descriptors(StateWriter& w) {
  w.value(static_cast<int32_t>(descriptors.size()));
  for (int fd : descriptors) w.value(fd);
}

bool read_descriptors(StateReader& r) {
  int32_t n = 0;
  if (!r.value(&n)) return false;
  if (n < 0 || n > 4096) return r.refuse("more descriptors than a program holds");
  descriptors.assign(static_cast<size_t>(n), -1);
  for (int& fd : descriptors)
    if (!r.value(&fd) || !read_fd(r, fd)) return false;
  return true;
}

void apply_descriptors() {
  for (int fd : descriptors) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

const StateSection program_state = {
    .name = "program", .write = write_program, .read = read_program, .apply = apply_program};
const StateSection descriptors_state = {.name = "descriptors",
                                        .write = write_descriptors,
                                        .read = read_descriptors,
                                        .apply = apply_descriptors};

// The platform's sections, in the order they travel: the blocks before any
// address into them, the loop before the parts that add their pollers.
const StateSection* const kPlatformSections[] = {
    &program_state,         &descriptors_state,   &memory_blocks_state,  &event_loop_state,
    &pseudo_terminals_state, &terminal_state,     &terminal_input_state, &terminal_output_state,
    &terminal_modes_state,  &children_state,      &histories_state,      &logical_names_state,
    &mailbox_state,         &rtl_state,           &session_server_state};

std::vector<const StateSection*> all_sections(const StateSection* const* sections, int count) {
  std::vector<const StateSection*> all(std::begin(kPlatformSections), std::end(kPlatformSections));
  all.insert(all.end(), sections, sections + count);
  return all;
}

// ------------------------------------------------------------ the old side

// Whether the descriptors keep across the exec (their close-on-exec cleared).
void keep_across_exec(bool keep) {
  for (int fd : descriptors) fcntl(fd, F_SETFD, keep ? 0 : FD_CLOEXEC);
}

// The command that asked is told why its upgrade did not happen.
void refuse_upgrade(const char* why) {
  if (server_side::Connection* conn = server_side::held_as(server_side::Held::kUpgrading))
    server_side::refuse(*conn, why);
}

int upgrade_connection() {
  server_side::Connection* conn = server_side::held_as(server_side::Held::kUpgrading);
  return conn != nullptr ? conn->fd : -1;
}

// Why the state cannot travel now, or null.
const char* cannot_travel() {
  if (pager_has_terminal()) return "a pager has the terminal";
  return veto != nullptr ? veto() : nullptr;
}

// An anonymous file holding `state`, not closed across exec; -1 and errno set.
int state_file(const std::vector<unsigned char>& state) {
  int fd = memfd_create("vorn-state", 0);
  if (fd < 0) return -1;
  if (write_whole(fd, state.data(), state.size()) != state.size()) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Runs `exe` with the state file and the command's connection; returns only
// when it could not be run, errno set.
void exec_with_state(int exe, int state, int old_exe, int new_exe, int conn, const char* refused) {
  char arg[96];
  std::snprintf(arg, sizeof arg, "%s%d,%d,%d,%d", kStateArgument, state, old_exe, new_exe, conn);
  char why[kStateWhyBytes + sizeof kRefusedArgument];
  std::snprintf(why, sizeof why, "%s%s", kRefusedArgument, refused != nullptr ? refused : "");
  char name[] = "vorn";
  char* argv[] = {name, arg, refused != nullptr ? why : nullptr, nullptr};
  for (int fd : {state, old_exe, new_exe, conn})
    if (fd >= 0) fcntl(fd, F_SETFD, 0);
  execveat(exe, "", argv, environ, AT_EMPTY_PATH);
}

// How long the new program has to say what it is.
constexpr int kCheckWait = 3000;

// What `exe` says to --version, asked before anything is handed over: every
// VORN begins its answer so. A program that cannot be run, or that is not a
// VORN, would otherwise take the session's state into an exec it never
// comes back from. False with `why` saying what came instead.
bool answers_as_vorn(int exe, char* why, size_t size) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    std::snprintf(why, size, "%s", std::strerror(errno));
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Nothing of the terminal for it: typed keys are the session's.
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    dup2(null_fd, 0);
    dup2(null_fd, 2);
    dup2(out[1], 1);
    char name[] = "vorn";
    char version[] = "--version";
    char* argv[] = {name, version, nullptr};
    execveat(exe, "", argv, environ, AT_EMPTY_PATH);
    char text[128];
    int n = std::snprintf(text, sizeof text, "\n%s", std::strerror(errno));
    if (write(1, text, static_cast<size_t>(n)) < 0) _exit(126);
    _exit(127);
  }
  close(out[1]);
  char said[128] = "";
  size_t got = 0;
  while (pid > 0 && got < sizeof said - 1 && readable_within(out[0], kCheckWait)) {
    ssize_t n = read(out[0], said + got, sizeof said - 1 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(out[0]);
  if (pid > 0) {
    kill(pid, SIGKILL);  // one that says nothing in time need not go on
    waitpid(pid, nullptr, 0);
  }
  said[got] = 0;
  if (std::strncmp(said, "VORN ", 5) == 0) return true;
  char* line = said[0] == '\n' ? said + 1 : said;
  line[std::strcspn(line, "\n")] = 0;
  if (pid < 0)
    std::snprintf(why, size, "%s", std::strerror(errno));
  else if (said[0] == '\n')
    std::snprintf(why, size, "%s", line);
  else
    std::snprintf(why, size, "it is not a VORN (it says: %.60s)", line[0] != 0 ? line : "nothing");
  return false;
}

// The line that says why the session was not upgraded: "vorn: session work
// cannot ...: reason".
void say_why(char* why, size_t size, const char* what, const char* reason) {
  std::snprintf(why, size, "vorn: session %s %s: %s", server_side::server.name, what, reason);
}

// Why the upgrade cannot be made now, in `why`; false when it can.
bool refused_before_exec(int exe, char* why, size_t size) {
  char reason[kStateWhyBytes] = "";
  if (const char* busy = cannot_travel()) {
    say_why(why, size, "cannot be upgraded now", busy);
    return true;
  }
  if (!answers_as_vorn(exe, reason, sizeof reason)) {
    say_why(why, size, "cannot run the new program", reason);
    return true;
  }
  return false;
}

// The state is written and the new program run; back here only when it
// could not be, and then nothing has changed.
void upgrade_now() {
  int exe = asked_exe;
  asked_exe = -1;
  char why[kStateWhyBytes + 160];
  if (refused_before_exec(exe, why, sizeof why)) {
    close_fd(&exe);
    refuse_upgrade(why);
    return;
  }
  flush_terminal();
  std::vector<const StateSection*> all = all_sections(upper, upper_count);
  std::vector<unsigned char> state;
  char reason[kStateWhyBytes] = "";
  int fd = -1;
  if (!list_descriptors()) {
    say_why(why, sizeof why, "cannot list its descriptors", std::strerror(errno));
  } else if (!write_state(all.data(), static_cast<int>(all.size()), &state, reason, sizeof reason)) {
    say_why(why, sizeof why, "cannot hand its state over", reason);
  } else if ((fd = state_file(state)) < 0) {
    say_why(why, sizeof why, "cannot write its state", std::strerror(errno));
  } else {
    keep_across_exec(true);
    exec_with_state(exe, fd, own_exe, exe, upgrade_connection(), nullptr);
    int err = errno;
    keep_across_exec(false);
    if (own_exe >= 0) fcntl(own_exe, F_SETFD, FD_CLOEXEC);
    say_why(why, sizeof why, "cannot run the new program", std::strerror(err));
  }
  close_fd(&fd);
  close_fd(&exe);
  refuse_upgrade(why);
}

void at_quiet_moment() {
  if (asked_exe >= 0) upgrade_now();
}

// ------------------------------------------------------------ the new side

struct Arrival {
  int state = -1;
  int old_exe = -1;
  int new_exe = -1;  // -1: this is the old program again
  int conn = -1;
  const char* refused = nullptr;  // why the new program refused it, when this is the old again
};

bool parse_arrival(int argc, char** argv, Arrival* a) {
  if (argc < 2 || std::strncmp(argv[1], kStateArgument, sizeof kStateArgument - 1) != 0)
    return false;
  if (std::sscanf(argv[1] + sizeof kStateArgument - 1, "%d,%d,%d,%d", &a->state, &a->old_exe,
                  &a->new_exe, &a->conn) != 4)
    return false;
  if (argc >= 3 && std::strncmp(argv[2], kRefusedArgument, sizeof kRefusedArgument - 1) == 0)
    a->refused = argv[2] + sizeof kRefusedArgument - 1;
  return true;
}

bool read_state_file(int fd, std::vector<unsigned char>* data, char* why, int size) {
  struct stat sb;
  if (fstat(fd, &sb) != 0 || sb.st_size < 0) {
    std::snprintf(why, static_cast<size_t>(size), "the state file is gone");
    return false;
  }
  if (static_cast<uint64_t>(sb.st_size) > kMaxStateBytes) {
    std::snprintf(why, static_cast<size_t>(size), "the state is larger than any run can hold");
    return false;
  }
  data->resize(static_cast<size_t>(sb.st_size));
  if (read_whole(fd, data->data(), data->size(), 0) != static_cast<ssize_t>(data->size())) {
    std::snprintf(why, static_cast<size_t>(size), "the state file cannot be read");
    return false;
  }
  return true;
}

// The old program could not take its own state back: nothing is left to go on with.
[[noreturn]] void give_up(const Arrival& a, const char* why) {
  char text[kStateWhyBytes + 96];
  std::snprintf(text, sizeof text,
                "vorn: the session could not take its state back (%s); it has ended", why);
  send_message(a.conn, message(kRefused, 0, text));
  _exit(1);
}

void answer_command(const Arrival& a, int (*process_count)()) {
  server_side::Connection* conn = server_side::held_as(server_side::Held::kUpgrading);
  if (conn == nullptr) return;
  char text[sizeof Wire{}.text];
  if (a.refused != nullptr) {
    std::snprintf(text, sizeof text,
                  "vorn: session %s stays on VORN %s: the new program refused its state: %s",
                  server_side::server.name, kProgramVersion, a.refused);
    server_side::refuse(*conn, text);
    return;
  }
  std::snprintf(text, sizeof text, "%s %s", previous, kProgramVersion);
  server_side::answer(*conn, message(kUpgraded, process_count(), text));
}

}  // namespace

void upgrade_requested(int exe, server_side::Connection& conn) {
  if (!main_line_sleeping || asked_exe >= 0 || exe < 0) {
    close_fd(&exe);
    server_side::refuse(conn, exe < 0 ? "vorn: an upgrade request must bring the new program"
                                      : "vorn: the session is busy; try again");
    return;
  }
  asked_exe = exe;
  conn.held = server_side::Held::kUpgrading;
}

bool read_fd(StateReader& r, int fd) {
  if (fd >= 0 && fcntl(fd, F_GETFD) >= 0) return true;
  char why[64];
  std::snprintf(why, sizeof why, "descriptor %d did not come", fd);
  return r.refuse(why);
}

}  // namespace linux_platform

using namespace linux_platform;

void upgrade_prepare(const StateSection* const* sections, int count, UpgradeVeto upgrade_veto) {
  upper = sections;
  upper_count = count;
  veto = upgrade_veto;
  if (own_exe < 0) own_exe = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
}

bool upgrade_take_over(int argc, char** argv, const StateSection* const* sections, int count,
                       const SessionRoutines* routines, int (*process_count)()) {
  Arrival a;
  if (!parse_arrival(argc, argv, &a)) return false;
  upper = sections;
  upper_count = count;
  std::vector<unsigned char> state;
  char why[kStateWhyBytes] = "";
  std::vector<const StateSection*> all = all_sections(sections, count);
  bool taken = read_state_file(a.state, &state, why, sizeof why) &&
               read_state(state.data(), state.size(), all.data(), static_cast<int>(all.size()), why,
                          sizeof why);
  if (!taken) {
    if (a.new_exe < 0) give_up(a, why);
    exec_with_state(a.old_exe, a.state, a.old_exe, -1, a.conn, why);
    give_up(a, std::strerror(errno));
  }
  close(a.state);
  own_exe = a.new_exe >= 0 ? a.new_exe : a.old_exe;
  if (a.new_exe >= 0) close(a.old_exe);
  fcntl(own_exe, F_SETFD, FD_CLOEXEC);
  server_side::server.routines = *routines;
  answer_command(a, process_count);
  return true;
}

Status main_line_sleep() {
  main_line_sleeping = true;
  set_quiet_moment(at_quiet_moment);
  Status s = sys_hiber();
  set_quiet_moment(nullptr);
  main_line_sleeping = false;
  return s;
}

int platform_state_sections(const StateSection* const** sections) {
  *sections = kPlatformSections;
  return static_cast<int>(std::size(kPlatformSections));
}

}  // namespace vorn
