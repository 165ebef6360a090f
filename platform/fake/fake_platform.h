// A recording stand-in for the platform, linked into the unit tests in place of
// platform/linux. It keeps what the program wrote (terminal, pseudo-terminals,
// standard output), the calls it made, and the reads it posted, and lets a
// test complete those reads and choose the statuses that calls return.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/session.h"
#include "platform/terminal.h"
#include "platform/timers.h"

namespace vorn::fake {

// Thrown by rtl_exit after the exit handler has run, so a test can see the end.
struct Exited {
  Status status;
};

// Thrown by a sleep that nothing could ever end (see sleeps_need_a_wake).
struct SleptForGood {};

// A read posted on a pseudo-terminal or the terminal, not yet completed.
struct PostedRead {
  Ast ast = nullptr;
  int astprm = 0;
  void* buffer = nullptr;  // pseudo-terminal: the header; terminal: the data
  int length = 0;
  Iosb* iosb = nullptr;    // terminal reads only
};

// One pseudo-terminal made by ptd_create.
struct FakePty {
  bool deleted = false;
  Ast hangup = nullptr;
  int hangup_prm = 0;
  std::string input;  // every byte written into it, in order
  std::string left;   // output still waiting when it is deleted (ptd_read_left)
  std::vector<std::string> writes;  // each ptd_write's bytes
  int redraws = 0;                  // ptd_redraw requests
  size_t shown_at_redraw = 0;       // bytes of tty_output written before the last one
};

// An XON request as sys_qio_setmode_xon was given it.
struct XonRequest {
  Ast ast = nullptr;
  int prm = 0;
  Iosb* iosb = nullptr;
};

// A timer as sys_setimr was given it.
struct Timer {
  int64_t at = 0;  // the clock time at which it runs
  Ast ast = nullptr;
  int astprm = 0;
};

struct State {
  Channel preferred = 0;                  // as ptd_prefer set it
  std::vector<std::string> calls;         // one line per platform call, e.g. "ptd_delete 101"
  std::string tty_output;                 // all bytes written to the terminal
  HandoverRoutine give_back = nullptr;    // the routines of sys_terminal_handover
  HandoverRoutine take_again = nullptr;
  std::vector<std::string> tty_writes;    // each terminal write on its own
  std::string out;                        // standard output (rtl_printf)
  Status output_status = SS_NORMAL;       // what rtl_output_status answers
  std::string err;                        // standard error (rtl_eprintf, lib_signal, rtl_perror)
  std::map<Channel, FakePty> ptys;        // by channel
  std::map<Channel, PostedRead> pty_reads;  // outstanding pseudo-terminal reads
  PostedRead tty_read;                    // outstanding keyboard read (ast null: none)
  PostedRead mbx_read;                    // outstanding mailbox read
  // What the user types for sys_qiow_readvblk, first first: each line's
  // bytes, then a Return. With none left a read gives nothing.
  std::vector<std::string> lines;
  std::function<void()> before_waited_read;  // runs as each sys_qiow_readvblk begins
  std::map<std::string, std::string> process_names;  // LNM$PROCESS
  std::map<std::string, std::string> job_names;      // LNM$JOB
  std::map<std::string, std::vector<Status>> statuses;  // call name -> statuses to return next
  std::map<uint32_t, std::string> images;  // pid -> JPI_IMAGNAME text
  std::map<uint32_t, Ast> spawn_asts;      // pid -> completion routine
  std::map<uint32_t, int> spawn_prms;
  std::vector<uint32_t> killed;            // pids given to sys_delprc
  std::vector<const char*> argv;           // what lib_get_foreign returns
  std::map<int, std::string> files;        // fd -> bytes written (rtl_write)
  std::map<int, std::string> file_names;   // fd -> name given to rtl_creat
  std::vector<int> full_files;             // fds whose rtl_write fails
  std::string error_text = "Permission denied";  // what rtl_error_text says
  uint64_t procpriv = 0;
  uint64_t imagpriv = 0;
  int hiber_count = 0;
  int wake_count = 0;
  ExitHandlerBlock* exit_block = nullptr;
  Channel next_channel = 100;
  uint32_t next_pid = 0x200;
  int next_fd = 10;
  TermChars sensed{};                      // what sys_qiow_sensemode returns
  TermChars last_set{};                    // what sys_qiow_setmode was last given
  int setmode_count = 0;
  // Completion statuses for the next ptd_write calls that give a routine
  // (default: SS_NORMAL); SS_DATAOVERUN reports nothing taken.
  std::vector<Status> write_completions;
  Ast xon_ast = nullptr;                   // the XON request outstanding, if any
  int xon_prm = 0;
  Iosb* xon_iosb = nullptr;
  Channel xon_chan = 0;
  Status xon_status = SS_NORMAL;           // SS_ABORT once its pseudo-terminal is cancelled
  std::map<Channel, XonRequest> xons;      // XON requests outstanding, by channel
  // Bytes a pseudo-terminal still takes as input, where set: a write beyond
  // them is an overrun with the count taken.
  std::map<Channel, int> input_room;
  int typeahead = 0;                       // what sys_qiow_sensemode_typeahead reports
  bool typing_held = false;                // sys_qiow_setmode_hold's last setting
  std::vector<Timer> timers;               // the timers set by sys_setimr, in no order
  // Runs inside the next sys_hiber, as a completion arriving while the main
  // line sleeps would; cleared before it runs.
  std::function<void()> on_hiber;
  // The sleep as the real one keeps it: a wake that came first ends the next
  // sleep at once; a scheduled wake ends it with the clock moved to its time.
  bool wake_pending = false;
  int64_t wake_at = -1;                    // clock time of the scheduled wake, or -1
  int64_t clock = 0;                       // what clock_milliseconds returns
  // With it set, a sleep that nothing can end throws SleptForGood, as the
  // real one would never return.
  bool sleeps_need_a_wake = false;
  std::map<std::string, std::string> readable;  // rtl_open answers: name -> the file's bytes
  std::map<int, std::string> reading;           // fd -> bytes still to be read
  std::map<int, int> read_sizes;                // fd -> the most each rtl_read gives (default all)
  std::map<std::string, std::string> env;  // rtl_getenv answers; TT is "pts/7" unless set here
  // Each sys_brkthru's text, in order; its call line names device, target
  // type, carriage control and request class.
  std::vector<std::string> broadcasts;
  SessionRoutines session_routines{};      // what session_create was given
  std::string session_detached_with;       // the line session_detach was given
  bool session_waiting = false;            // an attach command's terminal waits
};

extern State state;

// Back to a new machine: no calls, no output, nothing posted.
void reset();

// The status the next call of `call` returns, instead of success.
void fail_next(const std::string& call, Status status);

// Completes the read outstanding on `chan` with `data`; its routine runs.
void complete_pty_read(Channel chan, std::string_view data, uint16_t status = SS_NORMAL);

// Completes the outstanding keyboard read with `byte`; tt_srv runs.
void type_key(unsigned char byte);

// Runs the spawn completion of `pid` (the subprocess has ended).
void end_subprocess(uint32_t pid);

// The pseudo-terminal takes input again, or its cancel arrives: the
// outstanding XON request's routine runs, with SS_NORMAL or SS_ABORT.
void deliver_xon();

// The pseudo-terminal `chan` takes input again (its room grows by `room`
// when its room is counted): its outstanding XON request's routine runs.
void deliver_xon_on(Channel chan, int room = 0);

// The clock moves on by `milliseconds`; the timers whose time comes meanwhile
// run, earliest first.
void pass_time(int64_t milliseconds);

// Completes the outstanding mailbox read with the `message` bytes that
// arrived; broadcast_handler runs when it was given.
void deliver_mailbox(std::string_view message, uint16_t status = SS_NORMAL);

// Whether a read is outstanding on `chan`.
bool read_posted(Channel chan);

}  // namespace vorn::fake
