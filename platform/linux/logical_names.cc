// Logical names on Linux. The process table is the environment (VORN$X is the
// variable VORN_X), so spawned processes inherit it. The job table is a
// private directory, named by VORN_JOB, with one file per name, shared by the
// program and every process it starts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/job_table_watch.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/linux_platform.h"
#include "platform/linux/whole_io.h"
#include "platform/logical_names.h"
#include "platform/program_state.h"
#include "platform/rtl.h"

namespace vorn {
namespace {

constexpr size_t kMaxName = 255;
constexpr size_t kMaxValue = kMaxLogicalValue;
constexpr const char* kJobVariable = "VORN_JOB";

// Spelled as every logical name is, and short enough for the variable or the
// job file that holds it.
bool valid_name(const char* name) {
  return name != nullptr && valid_logical_name(name) && std::strlen(name) <= kMaxName;
}

enum class Table { process, job, file_dev, unknown };

Table table_named(const char* table) {
  if (table == nullptr || std::strcmp(table, "LNM$PROCESS") == 0) return Table::process;
  if (std::strcmp(table, "LNM$JOB") == 0) return Table::job;
  if (std::strcmp(table, "LNM$FILE_DEV") == 0) return Table::file_dev;
  return Table::unknown;
}

// The environment variable that holds process logical name `name`.
void variable_for(const char* name, char (&variable)[kMaxName + 1]) {
  size_t n = 0;
  for (; name[n] != 0; ++n) variable[n] = name[n] == '$' ? '_' : name[n];
  variable[n] = 0;
}

// Hands a translation back through the item list, cut to its buffer.
Status give(const ItemList* items, const char* value, size_t length) {
  size_t n = length < items->buffer_length ? length : items->buffer_length;
  std::memcpy(items->buffer, value, n);
  if (items->return_length != nullptr) *items->return_length = static_cast<uint16_t>(n);
  return SS_NORMAL;
}

int open_directory(const char* path) {
  return open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the open directory `fd` is ours, with none of the `forbidden`
// permission bits and all of the `required` ones: then no other user can put
// names into it or swap what is in it.
bool ours(int fd, mode_t forbidden, mode_t required = 0) {
  struct stat sb;
  return fstat(fd, &sb) == 0 && S_ISDIR(sb.st_mode) && sb.st_uid == geteuid() &&
         (sb.st_mode & (forbidden | required)) == required;
}

// ---------------------------------------------------------- the job table

// The job table in use: the directory VORN_JOB named when it was opened and
// checked. With a watch on it, a name looked up and not found is remembered
// as absent until something is created in the directory. The watch is one
// of the descriptors the event loop waits for, so the table is looked at in
// each of the loop's looks at what is ready, and the lookup made after
// every chunk of output costs no system call while nothing changes.
struct JobTable {
  char path[PATH_MAX] = {};  // the VORN_JOB it was opened for; empty: none open
  int dir = -1;              // the directory
  int watch = -1;            // inotify on the directory, or -1: every lookup asks it
  char absent[4][32] = {};   // names known not to be there, while watched
};

JobTable job;

// The routine to run once the table has changed (sys_qio_job_table_change).
Ast change_ast = nullptr;
int change_prm = 0;

// The job table this process created, for remove_job_table, and who made it.
char created_job[PATH_MAX] = {};
pid_t created_by = 0;

void close_job() {
  if (job.watch >= 0) close(job.watch);
  if (job.dir >= 0) close(job.dir);
  job = JobTable{};
}

void forget_absent() {
  for (auto& name : job.absent) name[0] = 0;
}

bool known_absent(const char* name) {
  for (const auto& slot : job.absent)
    if (slot[0] != 0 && std::strcmp(slot, name) == 0) return true;
  return false;
}

void remember_absent(const char* name) {
  if (job.watch < 0 || std::strlen(name) >= sizeof job.absent[0]) return;
  for (auto& slot : job.absent) {
    if (slot[0] == 0) {
      std::strcpy(slot, name);
      return;
    }
  }
  std::strcpy(job.absent[0], name);
}

// Takes the events that came since the last look: anything created or
// moved in may be a name remembered as absent. Events are queued before the
// call that made them returns, so a name defined before output that was
// ready when the loop looked is seen before that output's lookup. Output
// read between two looks can come before its name is seen: the change
// routine follows it.
void note_changes() {
  alignas(inotify_event) char events[4096];
  bool changed = false;
  while (read(job.watch, events, sizeof events) > 0) changed = true;
  if (!changed) return;
  forget_absent();
  if (change_ast == nullptr) return;
  Ast ast = change_ast;
  change_ast = nullptr;
  linux_platform::queue_ast(ast, change_prm);
}

int collect_watch(pollfd* fds, int room) {
  if (job.watch < 0 || room < 1) return 0;
  fds[0] = pollfd{job.watch, POLLIN, 0};
  return 1;
}

void dispatch_watch(const pollfd* fds, int count) {
  if (count > 0 && fds[0].revents != 0 && job.watch == fds[0].fd) note_changes();
}

// The watch is one of the descriptors the loop waits on, from the first
// table watched on.
void wait_on_watch() {
  static bool waited_on = false;
  if (!waited_on) linux_platform::add_poller(linux_platform::Poller{collect_watch, dispatch_watch});
  waited_on = true;
}

// Watches the opened directory itself (through its descriptor, not its path,
// which could name another directory by now). Without a watch every lookup
// asks the directory, which is slower but just as right.
void watch_job() {
  job.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (job.watch < 0) return;
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", job.dir);
  if (inotify_add_watch(job.watch, self, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    close(job.watch);
    job.watch = -1;
    return;
  }
  wait_on_watch();
}

bool maker_runs(const char* path);

// The job table named by VORN_JOB, opened and checked when it was first
// asked for: a directory of ours, not a link, that no one else can write.
// Null with *status set when there is none (SS_NOLOGNAM) or it is unsafe.
JobTable* open_job(Status* status) {
  const char* path = std::getenv(kJobVariable);
  if (path == nullptr || path[0] == 0) {
    *status = SS_NOLOGNAM;
    return nullptr;
  }
  if (job.dir >= 0 && std::strcmp(path, job.path) == 0) return &job;
  close_job();
  if (std::strlen(path) >= sizeof job.path) {
    *status = SS_BADPARAM;
    return nullptr;
  }
  int fd = open_directory(path);
  if (fd < 0) {
    // A link or something not a directory is refused like a foreign directory;
    // one that is gone was its program's, which has ended, unless its name
    // says that program still runs.
    *status = errno == ELOOP || errno == ENOTDIR ? SS_NOPRIV
              : errno != ENOENT                  ? errno_status(errno)
              : maker_runs(path)                 ? SS_NOSUCHFILE
                                                 : SS_NOLOGTAB;
    return nullptr;
  }
  if (!ours(fd, S_IWGRP | S_IWOTH)) {
    close(fd);
    *status = SS_NOPRIV;
    return nullptr;
  }
  job.dir = fd;
  std::strcpy(job.path, path);
  watch_job();
  return &job;
}

Status translate_job(const char* name, const ItemList* items) {
  Status status;
  if (open_job(&status) == nullptr) return status;
  // Nothing can have been defined unseen since the loop last looked.
  if (job.watch >= 0 && known_absent(name)) return SS_NOLOGNAM;
  int fd = openat(job.dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return errno_status(errno);
    remember_absent(name);
    return SS_NOLOGNAM;
  }
  char value[kMaxValue];
  ssize_t n = linux_platform::read_whole(fd, value, sizeof value);
  int err = errno;
  close(fd);
  if (n < 0) return errno_status(err);
  return give(items, value, static_cast<size_t>(n));
}

// Writes the value beside its name and renames it into place, so a reader
// sees the old value or the new one, never a part.
Status define_job(const char* name, const char* value) {
  Status status;
  if (open_job(&status) == nullptr) return status;
  int err = linux_platform::replace_file(job.dir, name, value);
  if (err != 0) return errno_status(err);
  forget_absent();  // our own definition needs no watch to be seen
  return SS_NORMAL;
}

Status delete_job(const char* name) {
  Status status;
  if (open_job(&status) == nullptr) return status;
  if (unlinkat(job.dir, name, 0) == 0) return SS_NORMAL;
  return errno == ENOENT ? SS_NOLOGNAM : errno_status(errno);
}

// ------------------------------------------------------ the process table

Status translate_process(const char* name, const ItemList* items) {
  char variable[kMaxName + 1];
  variable_for(name, variable);
  const char* value = std::getenv(variable);
  if (value == nullptr) return SS_NOLOGNAM;
  return give(items, value, std::strlen(value));
}

Status define_process(const char* name, const char* value) {
  char variable[kMaxName + 1];
  variable_for(name, variable);
  return setenv(variable, value, 1) == 0 ? SS_NORMAL : errno_status(errno);
}

Status delete_process(const char* name) {
  char variable[kMaxName + 1];
  variable_for(name, variable);
  if (std::getenv(variable) == nullptr) return SS_NOLOGNAM;
  return unsetenv(variable) == 0 ? SS_NORMAL : errno_status(errno);
}

// ------------------------------------------------- the runtime directory

// $XDG_RUNTIME_DIR can hold ours when it is an absolute path to a directory
// of ours that no one else can write.
bool usable_base(const char* base) {
  if (base == nullptr || base[0] != '/') return false;
  int fd = open_directory(base);
  if (fd < 0) return false;
  bool ok = ours(fd, S_IWGRP | S_IWOTH);
  close(fd);
  return ok;
}

// ------------------------------------------- job tables of ended programs

// A job table's name says whose it is: job-<pid namespace>-<pid>-<start
// time>-XXXXXX. The start time (clock ticks after boot) tells the program
// apart from a later process given the same number; the namespace keeps a
// program from judging numbers that belong to another.
constexpr int kStartTimeField = 22;

bool own_pid_namespace(unsigned long* inode) {
  struct stat sb;
  if (stat("/proc/self/ns/pid", &sb) != 0) return false;
  *inode = static_cast<unsigned long>(sb.st_ino);
  return true;
}

// Removes the files of the open directory `fd`; a directory inside it stays.
void remove_files_in(int fd) {
  DIR* d = fdopendir(dup(fd));
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      unlinkat(fd, e->d_name, 0);
  }
  closedir(d);
}

// Whether the program that made the job table `entry` (of the runtime
// directory) has ended, or still runs; neither when its name does not say or
// it belongs to another namespace.
enum class Maker { ended, runs, unknown };

Maker table_maker(const char* entry, unsigned long our_namespace) {
  unsigned long ns = 0;
  long pid = 0;
  long long started = 0;
  if (std::sscanf(entry, "job-%lu-%ld-%lld-", &ns, &pid, &started) != 3) return Maker::unknown;
  if (ns != our_namespace || pid <= 0) return Maker::unknown;
  long long now_started = 0;
  if (linux_platform::proc_stat_number(static_cast<pid_t>(pid), kStartTimeField, &now_started))
    return now_started != started ? Maker::ended : Maker::runs;
  return errno == ENOENT ? Maker::ended : Maker::unknown;
}

bool left_by_ended_program(const char* entry, unsigned long our_namespace) {
  return table_maker(entry, our_namespace) == Maker::ended;
}

// Whether the program whose job table is (or was) at `path` still runs.
bool maker_runs(const char* path) {
  const char* entry = std::strrchr(path, '/');
  unsigned long ns = 0;
  return own_pid_namespace(&ns) && table_maker(entry != nullptr ? entry + 1 : path, ns) == Maker::runs;
}

// Removes the job tables of ended programs from the runtime directory `base`:
// only directories of ours (never a link), and only their files.
void remove_ended_job_tables(const char* base, unsigned long our_namespace) {
  int dir = open_directory(base);
  if (dir < 0) return;
  DIR* d = fdopendir(dup(dir));
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      if (!left_by_ended_program(e->d_name, our_namespace)) continue;
      int table = openat(dir, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (table < 0) continue;
      if (ours(table, 0)) {
        remove_files_in(table);
        unlinkat(dir, e->d_name, AT_REMOVEDIR);
      }
      close(table);
    }
    closedir(d);
  }
  close(dir);
}

}  // namespace

// ------------------------------------------------------------- services

Status sys_trnlnm(uint32_t, const char* table, const char* name, int, const ItemList* items) {
  if (!valid_name(name) || items == nullptr || items->item_code != LNM_STRING) return SS_BADPARAM;
  switch (table_named(table)) {
    case Table::process: return translate_process(name, items);
    case Table::job: return translate_job(name, items);
    case Table::file_dev: {
      Status status = translate_process(name, items);
      return status == SS_NOLOGNAM ? translate_job(name, items) : status;
    }
    case Table::unknown: break;
  }
  return SS_BADPARAM;
}

Status lib_set_logical(const char* name, const char* value, const char* table) {
  if (!valid_name(name) || value == nullptr || std::strlen(value) > kMaxValue) return SS_BADPARAM;
  switch (table_named(table)) {
    case Table::process: return define_process(name, value);
    case Table::job: return define_job(name, value);
    default: return SS_BADPARAM;
  }
}

Status sys_qio_job_table_change(Ast ast, int astprm) {
  if (job.watch < 0) return SS_NOLOGTAB;
  change_ast = ast;
  change_prm = astprm;
  return SS_NORMAL;
}

Status lib_delete_logical(const char* name, const char* table) {
  if (!valid_name(name)) return SS_BADPARAM;
  switch (table_named(table)) {
    case Table::process: return delete_process(name);
    case Table::job: return delete_job(name);
    default: return SS_BADPARAM;
  }
}

namespace linux_platform {

int replace_file(int dir, const char* name, const char* text) {
  // Lower case, so never a job-table name itself; one per process, whose
  // files are written one at a time.
  char temporary[32];
  std::snprintf(temporary, sizeof temporary, ".new.%ld", static_cast<long>(getpid()));
  int fd = openat(dir, temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  size_t len = std::strlen(text);
  bool written = linux_platform::write_whole(fd, text, len) == len;
  int err = errno;
  if (close(fd) != 0 && written) {
    written = false;
    err = errno;
  }
  if (written && renameat(dir, temporary, dir, name) == 0) return 0;
  if (written) err = errno;
  unlinkat(dir, temporary, 0);
  return err;
}

// Makes `path` a directory only we can use, or accepts it when it already is
// one: ours, not a link, mode 0700. One that others could read or write is
// never taken over, since they could then see or plant switch requests.
bool make_private_directory(const char* path) {
  bool made = mkdir(path, 0700) == 0;
  if (!made && errno != EEXIST) return false;
  int fd = open_directory(path);
  if (fd < 0) return false;
  if (made) fchmod(fd, 0700);  // whatever the umask took away
  bool ok = ours(fd, 077, 0700);
  close(fd);
  return ok;
}

namespace {

// Says in words why `path` cannot be the runtime directory: whose it is and
// its mode, or what it is instead, and what the user can do about it.
void say_not_private(const char* path) {
  struct stat sb;
  char what[96];
  if (lstat(path, &sb) != 0)
    std::snprintf(what, sizeof what, "it cannot be made: %s", std::strerror(errno));
  else if (S_ISLNK(sb.st_mode))
    std::snprintf(what, sizeof what, "a symbolic link");
  else if (!S_ISDIR(sb.st_mode))
    std::snprintf(what, sizeof what, "not a directory");
  else if (sb.st_uid != geteuid())
    std::snprintf(what, sizeof what, "user %lu's, mode %04o", static_cast<unsigned long>(sb.st_uid),
                  static_cast<unsigned>(sb.st_mode & 07777));
  else
    std::snprintf(what, sizeof what, "yours, mode %04o", static_cast<unsigned>(sb.st_mode & 07777));
  rtl_eprintf("vorn: %s is not private (%s): sessions and broadcasts are off;"
              " remove it or set XDG_RUNTIME_DIR\n", path, what);
}

// Names the directory at `path` (made just now) in VORN_JOB, as this run's
// job table; a failure leaves the job table off, with one warning line.
void take_job_table(const char* path) {
  int fd = open_directory(path);
  if (fd < 0 || fchmod(fd, 0700) != 0 || setenv(kJobVariable, path, 1) != 0) {
    if (fd >= 0) close(fd);
    rmdir(path);
    rtl_eprintf("vorn: cannot set up the job table %s; switch requests are off\n", path);
    return;
  }
  close(fd);
  std::strcpy(created_job, path);
  created_by = getpid();
}

// Without a runtime directory the job table (and the history kept in it) is
// a fresh private directory under /tmp that only this run knows: mkdtemp
// makes it, so no one can have made it first.
void create_job_table_of_its_own() {
  char path[PATH_MAX];
  std::snprintf(path, sizeof path, "/tmp/vorn-%ld-job-XXXXXX", static_cast<long>(geteuid()));
  if (mkdtemp(path) == nullptr) {
    rtl_eprintf("vorn: cannot create a job table under /tmp; switch requests are off\n");
    return;
  }
  take_job_table(path);
}

}  // namespace

const char* runtime_directory() {
  static bool decided = false;
  static char path[PATH_MAX];  // empty when it could not be made private
  if (!decided) {
    decided = true;
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    int n = usable_base(base)
                ? std::snprintf(path, sizeof path, "%s/vorn", base)
                : std::snprintf(path, sizeof path, "/tmp/vorn-%ld", static_cast<long>(geteuid()));
    if (n < 0 || static_cast<size_t>(n) >= sizeof path || !make_private_directory(path)) {
      say_not_private(path);
      path[0] = 0;
    }
  }
  return path[0] != 0 ? path : nullptr;
}

void create_job_table() {
  // Whatever table we were started with belongs to the program outside us:
  // our processes must not send their requests there, nor we take its.
  unsetenv(kJobVariable);
  close_job();
  const char* base = runtime_directory();
  if (base == nullptr) return create_job_table_of_its_own();
  unsigned long ns = 0;
  long long started = 0;
  char path[PATH_MAX];
  int n;
  if (own_pid_namespace(&ns) && proc_stat_number(getpid(), kStartTimeField, &started)) {
    remove_ended_job_tables(base, ns);
    n = std::snprintf(path, sizeof path, "%s/job-%lu-%ld-%lld-XXXXXX", base, ns,
                      static_cast<long>(getpid()), started);
  } else {
    n = std::snprintf(path, sizeof path, "%s/job-XXXXXX", base);
  }
  if (n < 0 || static_cast<size_t>(n) >= sizeof path || mkdtemp(path) == nullptr) {
    rtl_eprintf("vorn: cannot create the job table in %s; switch requests are off\n", base);
    return;
  }
  take_job_table(path);
}

const char* created_job_table() {
  return created_job[0] != 0 && created_by == getpid() ? created_job : nullptr;
}

int open_named_job_table(Status* status) {
  if (open_job(status) == nullptr) return -1;
  return fcntl(job.dir, F_DUPFD_CLOEXEC, 0);
}

void remove_job_table() {
  // Only the process that made it: a child that exits before its exec must
  // not take the table away from the program.
  if (created_job[0] == 0 || created_by != getpid()) return;
  close_job();
  int fd = open_directory(created_job);
  if (fd >= 0) {
    remove_files_in(fd);
    close(fd);
  }
  rmdir(created_job);
  const char* named = std::getenv(kJobVariable);
  if (named != nullptr && std::strcmp(named, created_job) == 0) unsetenv(kJobVariable);
  created_job[0] = 0;
}

// ---------------------------------------------------------------- the state

namespace {

const StateField kStateFields[] = {
    {"job", &job, sizeof job},
    {"created_job", &created_job, sizeof created_job},
    {"created_by", &created_by, sizeof created_by},
};

// A watch that came with the state is waited on again.
void apply_job_table() {
  if (job.watch >= 0) wait_on_watch();
}

}  // namespace

const StateSection logical_names_state = {.name = "job table",
                         .fields = kStateFields,
                         .field_count = static_cast<int>(std::size(kStateFields)),
                         .apply = apply_job_table};

}  // namespace linux_platform
}  // namespace vorn
