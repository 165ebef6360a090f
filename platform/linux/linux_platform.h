// What the Linux platform's own files share with each other (not for the
// program's parts, which see only the service headers in platform/).
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>

#include "platform/platform.h"

namespace vorn {
class StateReader;
struct StateSection;
}  // namespace vorn

namespace vorn::linux_platform::server_side {
struct Connection;
}  // namespace vorn::linux_platform::server_side

namespace vorn::linux_platform {

// ---- session_server.cc

// Whether this run is a session (its terminal may come and go).
bool session_running();

// The terminal the session started with, for lib_asn_wth_mbx to assign
// (the caller owns it), or -1 when this run is not a session.
int session_terminal();

// The attached terminal read end of file or failed: it is dropped and the
// session's hang-up routine is queued.
void terminal_hung_up();

// A stop was asked for (SIGTSTP): the session detaches instead.
void session_stop_requested();

// At exit: the attach command learns the exit status and the session's
// socket goes.
void session_ended(int exit_code);

// ---- session_attach.cc

// Hands `terminal` to the session `name` and waits until the session gives
// it back (0), ends (its exit status) or refuses (1).
int attach_terminal(int terminal, const char* name);

// ---- broadcast.cc

// A socket of this user's at `path`, not a link.
bool our_socket(const char* path);

// Names the datagram socket `fd` as the mailbox of terminal `device`, in the
// runtime directory, mode 0600; a mailbox left there by a program that has
// ended is replaced, a live one never.
Status name_mailbox(int fd, const char* device);

// Whether this process has named a mailbox.
bool mailbox_named();

// Removes the mailbox this process named; safe to call twice.
void remove_mailbox();

// Removes the mailboxes in the runtime directory whose program has ended
// without removing its own (killed): every terminal's, not only this one's.
void remove_abandoned_mailboxes();

// ---- pty.cc

// Gives every live pseudo-terminal the window size `ws`.
void resize_pseudo_terminals(const winsize& ws);

// The pseudo-terminal whose terminal side is `device`, as a channel, or 0.
Channel pseudo_terminal_named(const char* device);

// A subprocess `pid` spawned on `chan` has been reaped: its completion runs
// once the output already readable on a posted read has been delivered.
void subprocess_ended(Channel chan, pid_t pid, Ast completion, int astprm);

// The reaped subprocess `pid` is to be killed: its end comes without waiting
// for more output. False when no end of `pid` is pending.
bool end_subprocess_at_once(pid_t pid);

// The program no longer needs to hold the terminal side of `chan` open: a
// process of its own has it now.
void release_terminal_side(Channel chan);

// ---- spawn.cc

// Field `field` (numbered from 1, as proc(5) does; 3 or later) of
// /proc/<pid>/stat as a number; false, errno set, when it cannot be read.
bool proc_stat_number(pid_t pid, int field, long long* value);

// Reaps every child that has ended (SIGCHLD).
void reap_children();

// At exit: hangs up and reaps every subprocess still running, so none is left.
void end_children();

// Starts the system's login on the terminal side `device`, detached. False
// when it cannot start, with `why` holding the line that says so.
bool start_login(const char* device, char* why, int why_size);

// ---- shell.cc

// In the parent, before a subprocess is forked: writes the shells' start-up
// files and finds the helper commands' directory, once per run.
void prepare_shells();

// In the forked child: execs `shell` interactively as `argv0` with `prompt`
// as its prompt, kept through the shell's own start-up files where the shell
// is one we know, and with the helper commands on its PATH. Returns only when
// the exec failed, errno set.
void exec_shell(const char* shell, const char* argv0, const char* prompt);

// ---- rtl.cc

// Ends the program because of the terminating signal `signo`: the exit
// handler runs, and the exit status says which signal it was. What the
// terminal has not taken within a moment is dropped, so the end never waits
// on a terminal that stopped reading.
[[noreturn]] void terminate_by_signal(int signo);

// Readable while a signal waits to be served (a signalfd).
int pending_signals_fd();

// Serves the signals waiting: children reaped, the window followed, a stop
// with the terminal given back and taken again, or the program's end.
void serve_signals();

// The user's private runtime directory (0700, owned by the user, not a link),
// made on first use under $XDG_RUNTIME_DIR or /tmp; null when it cannot be
// made private, after one warning line on standard error.
const char* runtime_directory();

// Makes `path` a directory only we can use (ours, not a link, mode 0700), or
// accepts it when it already is one; false when it is not and cannot be.
bool make_private_directory(const char* path);

// Writes `text` as the file `name` (mode 0600) in the open directory `dir`,
// replacing whatever was there in one step, so that a reader meanwhile reads
// all of the old or all of the new; 0, or the errno of the failure.
int replace_file(int dir, const char* name, const char* text);

// Creates this run's job table (a fresh 0700 directory inside the runtime
// directory) and names it in VORN_JOB for the processes started later. A
// failure leaves the job table off (one warning line); the program goes on.
void create_job_table();

// Removes this run's job table and everything in it; safe to call twice.
void remove_job_table();

// The job table this program made, while it is there; null otherwise.
const char* created_job_table();

// The job table VORN_JOB names, opened and checked as the logical names are
// (a directory of ours, not a link, that no one else can write); -1 with
// *status set when there is none or it is unsafe.
int open_named_job_table(Status* status);

// ---- history_file.cc

// The history file of this program's process `letter`, open for reading,
// also when the job table was removed from under it; -1 with *status set
// (SS_NONEXPR: no such process) when there is none.
int open_history_file(char letter, Status* status);

// From the SIGBUS handler: a write through a history's mapping, whose file
// was made shorter, is left and fails; returns when none was under way.
// Async-signal-safe.
void leave_mapping_fault();

// ---- pager.cc

// Whether a pager runs: the keyboard is its, and is not read meanwhile.
bool pager_has_terminal();

// Whether `pid`, just reaped, was the pager: its routine is then queued.
bool pager_reaped(pid_t pid);

// A pager that stopped (control-Z) is continued; one that ended is reaped.
void continue_stopped_pager();

// ---- session_history.cc

// Asks session `name`'s program for the history file of its process
// `letter`: *fd is then that file, open for reading. SS_NOLOGNAM: no such
// session runs; SS_NONEXPR: it has no process `letter`.
Status session_history(const char* name, char letter, int* fd);

// ---- upgrade.cc

// The command on connection `conn` asks this session to become the program
// `exe`: it does at the main line's next quiet moment, or the command is told
// the session is busy. `exe` is the upgrade's from here on.
void upgrade_requested(int exe, server_side::Connection& conn);

// A descriptor named in a state: true when it came, open, into this program;
// otherwise the reader refuses the state.
bool read_fd(StateReader& r, int fd);

// ---- each file's part of a handed-over run (state/program_state.h)

extern const StateSection memory_blocks_state;     // pty.cc: the blocks lent
extern const StateSection pseudo_terminals_state;  // pty.cc
extern const StateSection event_loop_state;        // event_loop.cc: queue, timers, wake
extern const StateSection terminal_state;          // terminal.cc
extern const StateSection terminal_input_state;    // terminal_input.cc: posted reads, typed ahead
extern const StateSection terminal_output_state;   // terminal_output.cc: gathered writes
extern const StateSection terminal_modes_state;    // terminal_modes.cc
extern const StateSection children_state;          // spawn.cc
extern const StateSection histories_state;         // history_file.cc
extern const StateSection logical_names_state;     // logical_names.cc: the job table
extern const StateSection mailbox_state;           // broadcast.cc: the mailbox's name
extern const StateSection rtl_state;               // rtl.cc
extern const StateSection session_server_state;    // session_server.cc

}  // namespace vorn::linux_platform
