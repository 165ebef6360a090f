// The operating-system services VORN is written against: the user's terminal,
// pseudo-terminals, processes, named values (logical names), privileges,
// timers, exit and the run-time library. Every operation returns a 32-bit
// condition value, odd = success, and is the only way the rest of the program
// reaches the system. Completion routines ("ASTs") are delivered one at a time
// by a single-threaded event loop that runs inside the main line's waits.
//
// Two implementations exist: platform/linux (the real one) and platform/fake
// (a recording fake the unit tests link instead).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace vorn {

// ---------------------------------------------------------------- statuses

// A condition value: bit 0 set = success. A failure built from an errno keeps
// the errno in bits 3..15 above the fixed facility bits, so it prints stably.
using Status = uint32_t;

constexpr Status SS_NORMAL = 1;
constexpr Status SS_NOPRIV = 36;         // EPERM, EACCES
constexpr Status SS_DEVOFFLINE = 132;    // EIO
constexpr Status SS_IVCHAN = 316;        // EBADF, or a channel never assigned
constexpr Status SS_NOLOGNAM = 444;      // logical name not defined
constexpr Status SS_NOLOGTAB = 0xDBC;    // the table named is gone (its program has ended)
constexpr Status SS_NOSUCHFILE = 0x910;  // the table named was removed while its program runs
constexpr Status SS_BADPARAM = 20;       // an argument the service cannot take
constexpr Status SS_DATAOVERUN = 0x838;  // pseudo-terminal input is full
constexpr Status SS_ABORT = 44;          // I/O cancelled
constexpr Status SS_EXQUOTA = 28;        // no room for one more of a kind
constexpr Status SS_MBFULL = 0x8D8;      // a mailbox has no room for the message
constexpr Status SS_NOSLOT = 0x2A4;      // no pseudo-terminal could be had
constexpr Status SS_IVDEVNAM = 324;      // the name is not a terminal's
constexpr Status SS_NOSUCHDEV = 0x908;   // no device of that name
constexpr Status LIB_INSVIRMEM = 1409556;  // ENOMEM
constexpr Status CLI_REJECTED = 0x10000002;  // command line refused

// Odd is success, and a status of 0 counts as success too.
constexpr bool failed(Status s) { return (s & 1) == 0 && s != 0; }

// The status that stands for errno `err`.
Status errno_status(int err);

// Reports `status` on standard error as one line: program name, symbolic
// name, the system's text. Returns; the caller goes on.
void lib_signal(Status status);

// The system's text for a failing status, as lib_signal says it, for
// messages in plain words ("File too large").
const char* status_text(Status status);

// --------------------------------------------------------- shared shapes

// A channel names an open device: the user's terminal, its mailbox or a
// pseudo-terminal master. 0 is never a valid channel.
using Channel = int32_t;

// A completion routine and its one argument.
using Ast = void (*)(int astprm);

// An I/O status block: completion status, then the count of bytes moved.
struct Iosb {
  uint16_t status = 0;
  uint16_t count = 0;
  uint32_t device_info = 0;
};

// The two header words in front of every pseudo-terminal read or write buffer.
struct PtdBufferHeader {
  uint16_t status;
  uint16_t count;
};

// I/O function codes as the callers name them.
constexpr uint32_t IO_SETMODE = 0x23;
constexpr uint32_t IO_SENSEMODE = 0x27;
constexpr uint32_t IO_WRITEVBLK = 0x30;
constexpr uint32_t IO_READVBLK = 0x31;

// ------------------------------------------------ terminal characteristics

// The characteristics record of a terminal. The first 12 bytes are the words
// the callers change; `device_state` carries the device's complete state
// (modes and window size) so that setting a sensed record back restores the
// device exactly. Only bits of `basic` and `extended` are meant to be changed.
struct TermChars {
  uint8_t devclass = 0;
  uint8_t type = 0;
  uint16_t width = 0;     // page width (columns)
  uint32_t basic = 0;     // low 24 bits: basic characteristics; top byte: page length
  uint32_t extended = 0;  // extended characteristics
  alignas(8) unsigned char device_state[160] = {};
};

constexpr uint32_t TT_M_NOECHO = 0x2;
constexpr uint32_t TT_M_ESCAPE = 0x8;
constexpr uint32_t TT_M_HOSTSYNC = 0x10;
constexpr uint32_t TT_M_TTSYNC = 0x20;
constexpr uint32_t TT_M_MBXDSABL = 0x10000;
constexpr uint32_t TT_M_NOBRDCST = 0x20000;
constexpr uint32_t TT2_M_HANGUP = 0x4;
constexpr uint32_t TT2_M_BRDCSTMBX = 0x10;
constexpr uint32_t TT2_M_PASTHRU = 0x40000;

// ------------------------------------------------------- the user's terminal

// Opens the user's terminal ("SYS$COMMAND": the controlling terminal) and its
// broadcast mailbox. Without a controlling terminal it says so on standard
// error and ends the program with the failing exit status; nothing has been
// changed then.
Status lib_asn_wth_mbx(const char* device, int maxmsg, int bufquo, Channel* chan,
                       Channel* mbx_chan);

// IO$_READVBLK with a completion routine: reads up to `len` bytes (the
// keyboard: 1; the mailbox: one message) and then runs `ast(astprm)`. With a
// null `ast` the read is queued and never looked at.
Status sys_qio_readvblk(Channel chan, Iosb* iosb, void* buf, int len, Ast ast, int astprm);

// IO$_READVBLK waited: reads from the terminal until `len` bytes have come or
// a byte whose bit is set in `terminators` (bit n = byte n, n < 32), which is
// not stored. Bytes read ahead come first. No completion routine runs
// meanwhile; signals are served.
Status sys_qiow_readvblk(Channel chan, Iosb* iosb, char* buf, int len, uint32_t terminators);

// IO$_WRITEVBLK waited: every byte is written when it returns.
Status sys_qiow_writevblk(Channel chan, Iosb* iosb, const void* buf, int len);

// IO$_SENSEMODE and IO$_SETMODE with a characteristics record.
Status sys_qiow_sensemode(Channel chan, TermChars* chr);
Status sys_qiow_setmode(Channel chan, const TermChars* chr);

// Cancels the outstanding reads on a terminal channel; their routines do not run.
Status sys_cancel(Channel chan);

// IO$_SENSEMODE with the type-ahead count: how many typed bytes the keyboard
// has read from the system ahead of the reads posted so far.
Status sys_qiow_sensemode_typeahead(Channel chan, int* count);

// Holds typed input back (hold nonzero) or lets it come again: while held,
// keyboard reads take only what was read ahead already, and the rest stays
// with the system, whose buffer then makes the typist wait.
Status sys_qiow_setmode_hold(Channel chan, int hold);

// ----------------------------------------------------- pseudo-terminals

// Creates a pseudo-terminal whose terminal side has the characteristics
// `chr` and the user's window size. With `hangup` given, a login is started
// on it by the system when the first carriage return is written into it, and
// `hangup(astprm)` runs once that login has gone away. `range` is the buffer
// range later reads and writes use.
Status ptd_create(Channel* chan, const TermChars* chr, Ast hangup, int astprm,
                  void* range_start, void* range_end);

// Posts a read: once output is there, up to `length` - 4 bytes are placed
// behind the header at `buffer`, status and count are filled in and
// `ast(astprm)` runs. While no read is posted the output waits in the kernel.
Status ptd_read(Channel chan, Ast ast, int astprm, void* buffer, int length);

// Writes `length` bytes from behind the header at `buffer` as typed input,
// without blocking. Without `ast`: returns SS_DATAOVERUN when only part was
// taken, with the count taken in the header. With `ast`: returns whether the
// write was queued; status (SS_NORMAL or SS_DATAOVERUN) and count arrive in
// the header when `ast(astprm)` runs later from the event loop.
Status ptd_write(Channel chan, Ast ast, int astprm, void* buffer, int length);

// Takes output still waiting on a pseudo-terminal that is about to be
// deleted, without waiting for more: up to `length` - 4 bytes behind the
// header at `buffer`, status and count filled in; a count of 0 means none is left.
Status ptd_read_left(Channel chan, void* buffer, int length);

// Cancels the outstanding read and XON request on a pseudo-terminal. The
// read's routine does not run; the XON request still completes, with SS_ABORT
// in its status block, so that whoever waits for it is told.
Status ptd_cancel(Channel chan);

// Deletes the pseudo-terminal: whatever still runs on it is hung up. An XON
// request still outstanding completes with SS_ABORT, as on ptd_cancel.
Status ptd_delete(Channel chan);

// The pseudo-terminal whose output the user watches: while others have output
// too, its output is served first and theirs waits its turn, never for good.
// 0 for none. A deleted one is forgotten.
Status ptd_prefer(Channel chan);

// Asks the program in the foreground of the pseudo-terminal to draw its
// screen again, whole, as after a change of window size: the window is made a
// row shorter and given back a moment later, each change signalling the
// program. With no such program nothing is sent.
Status ptd_redraw(Channel chan);

// The name of the terminal side of a pseudo-terminal ("/dev/pts/N").
Status sys_getdvi_devnam(Channel chan, char* buf, int buflen);

// The XON request: `ast(astprm)` runs once the pseudo-terminal takes input
// again (SS_NORMAL in `iosb`), or once the request is cancelled (SS_ABORT).
Status sys_qio_setmode_xon(Channel chan, Iosb* iosb, Ast ast, int astprm);

// A write of the rest of a refused input, completing into `iosb`.
Status sys_qio_writevblk(Channel chan, Iosb* iosb, const void* buf, int len, Ast ast,
                         int astprm);

// Blocks of memory for pseudo-terminal buffers, `count` pages of kPageBytes.
constexpr int kPageBytes = 1024;
Status lib_get_vm_page(int count, void** base);
Status lib_free_vm_page(int count, void* base);

// ------------------------------------------------------------ broadcasts

// A broadcast message as a terminal's mailbox receives it: type and origin,
// the text's length (16 bits, least significant byte first), the text.
constexpr int kBroadcastLengthAt = 20;
constexpr int kBroadcastTextAt = 22;
constexpr int kBroadcastMessageMax = 256;
constexpr int kBroadcastTextMax = kBroadcastMessageMax - kBroadcastTextAt;  // 234

constexpr int BRK_C_DEVICE = 1;    // the target is one terminal device
constexpr int BRK_C_USER16 = 47;   // request class of a user's broadcast
constexpr int kCarriageNewLine = 32;  // carriage control: the text on a line of its own

// Sends the `length` bytes of `text` as a broadcast to the terminal device
// named by the first `device_length` characters of `device` (up to a NUL):
// into its mailbox when it has one of this user's, otherwise written on the
// device, framed as `carriage_control` asks. SS_NOSUCHDEV: no such device;
// SS_IVDEVNAM: not a terminal; SS_NOPRIV: another user's; SS_BADPARAM: more
// than kBroadcastTextMax bytes, or a target that is not BRK_C_DEVICE;
// SS_MBFULL: the mailbox had no room, and got none within `wait_ms` (0: no
// waiting at all, for a caller that must not be held up).
Status sys_brkthru(const void* text, int length, const char* device, int device_length,
                   int target_type, int carriage_control, int request_class, int wait_ms);

// ------------------------------------------------------------- processes

constexpr uint32_t CLI_M_NOWAIT = 1;

// Starts the user's command language interactively on the terminal named by
// `input` (and `output`), as `process_name`, with `prompt` as its prompt and
// the process logical names in its environment. Fails when the command
// language cannot be started. `completion(astprm)` runs once it has ended.
Status lib_spawn(const char* input, const char* output, uint32_t flags,
                 const char* process_name, uint32_t* pid, Ast completion, int astprm,
                 const char* prompt);

// Kills a subprocess; its end still arrives as its spawn completion.
Status sys_delprc(const uint32_t* pid);

constexpr int JPI_PROCPRIV = 516;
constexpr int JPI_IMAGNAME = 519;
constexpr int JPI_CLINAME = 522;
constexpr int JPI_IMAGPRIV = 1043;

// In an image name the directory part ends at the last of these.
constexpr char kDirectoryEnd = '/';

// A text item about process `pid`: JPI_IMAGNAME (the program in the
// foreground of its terminal, empty when that is its command language) or
// JPI_CLINAME (the command language's name).
Status lib_getjpi(int item, const uint32_t* pid, char* buf, int buflen, uint16_t* retlen);

// A privilege mask of this program: JPI_PROCPRIV or JPI_IMAGPRIV.
Status lib_getjpi_privs(int item, uint64_t* mask);

constexpr uint64_t PRV_M_OPER = 0x40000;
constexpr uint64_t PRV_M_PHY_IO = 0x400000;

// Switches the privileges in `mask` on (enable 1) or off (enable 0).
Status sys_setprv(int enable, const uint64_t* mask, int permanent);

// --------------------------------------------------------- logical names

constexpr uint16_t LNM_STRING = 2;
constexpr int PSL_C_SUPER = 2;  // supervisor access mode

// One item of a translation request.
struct ItemList {
  uint16_t buffer_length;
  uint16_t item_code;
  void* buffer;
  uint16_t* return_length;
};

// Translates `name` in `table` ("LNM$PROCESS", "LNM$JOB" or "LNM$FILE_DEV").
// SS_NOLOGNAM when it is not defined.
Status sys_trnlnm(uint32_t attributes, const char* table, const char* name, int acmode,
                  const ItemList* items);

// A logical name is spelled with A-Z, 0-9, '$' and '_' only, one character at
// least: no case to fold, and nothing that could step out of a table.
constexpr bool valid_logical_name(const char* name) {
  if (name[0] == 0) return false;
  for (const char* c = name; *c != 0; ++c) {
    if (!((*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '$' || *c == '_'))
      return false;
  }
  return true;
}

constexpr size_t kMaxLogicalValue = 255;  // bytes in a logical name's value

// Defines or deletes `name`; a null table means the process table.
Status lib_set_logical(const char* name, const char* value, const char* table);
Status lib_delete_logical(const char* name, const char* table);

// ---------------------------------------------------------- timers, exit

// Sleeps until woken; completion routines run meanwhile. A wake that came
// before the sleep ends it at once.
Status sys_hiber();
Status sys_wake();
// Schedules one wake after `milliseconds`; cancels it.
Status sys_schdwk(int64_t milliseconds);
Status sys_canwak();

// Sets a timer: `ast(astprm)` runs once after `milliseconds`, unless it is
// set again (the same routine with the same argument: it moves to the new
// time) or cancelled first. Each routine and argument is a timer of its own,
// so timers of different purposes never cancel each other. SS_EXQUOTA when
// kMaxTimers are set already.
constexpr int kMaxTimers = 32;
Status sys_setimr(int64_t milliseconds, Ast ast, int astprm);
Status sys_cantim(Ast ast, int astprm);

// Milliseconds on a clock that never jumps.
int64_t clock_milliseconds();

// The exit handler block: the handler runs once, however the program ends.
struct ExitHandlerBlock {
  ExitHandlerBlock* link;
  void (*handler)();
  uint32_t arg_count;
  Status* status;
};
Status sys_dclexh(ExitHandlerBlock* block);

// ------------------------------------------------------------- sessions

// A session is a run that outlives the terminal it started on: its program
// holds the pseudo-terminals, and a terminal comes and goes, handed over
// whole (the open device itself) through a socket in the user's private
// runtime directory. Session names are made of letters, digits, '.', '-'
// and '_', at most kSessionNameMax characters, not starting with '.'.
constexpr int kSessionNameMax = 64;

// What the session's program is told through its routines.
struct SessionRoutines {
  Ast attach;  // a terminal is waiting to be taken (session_take)
  Ast hangup;  // the attached terminal hung up, or its attach command was told to
  Ast end;     // `vorn end` asked the session to end, as a confirmed quit does
  // Fills `out` with the one line `vorn sessions` shows of the processes.
  void (*describe)(char* out, int size);
};

// Whether `name` can name a session.
bool session_name_valid(const char* name);

// The name a session gets by default: the user's terminal's name, "pts-3".
Status session_default_name(char* out, int size);

// Makes this run the session `name`. The command that started it stays
// behind as the session's first attach command and never returns from here;
// the session's program returns, with that command's terminal attached as
// its standard input, output and error (and as the terminal lib_asn_wth_mbx
// assigns). A session of that name that is running already, or a runtime
// directory that cannot be made private, ends the command with one line on
// standard error and exit status 1.
Status session_create(const char* name, const SessionRoutines* routines);

// Gives the attached terminal up: its attach command exits with status 0,
// with the line `why` on its terminal (null: none). The terminal channel
// stays assigned but reads and writes nothing until the next session_take.
Status session_detach(const char* why);

// Whether an attach command's terminal waits to be taken.
bool session_terminal_waiting();

// The terminal waiting since the attach routine was queued becomes the
// terminal channel's device; every pseudo-terminal gets its window size.
Status session_take();

// `vorn attach [NAME]`, `vorn sessions [--names]` and `vorn end NAME`: the
// commands' whole work, each returning the command's exit status. With
// `names_only` the listing is the live sessions' names, one a line, and
// nothing else. The end command returns once the session has ended.
int session_attach_command(const char* name);
int session_list_command(bool names_only);
int session_end_command(const char* name);

// --------------------------------------------------------- run-time library

// The run-time library sets itself up for the program started with `argv`:
// the event loop, signals as completions, the environment.
void rtl_start(int argc, char** argv);

// The command line's arguments after the command's name.
Status lib_get_foreign(int* argc, const char* const** argv);

// Ends the program: runs the exit handler, then exits with the status mapped
// to the system's (1 and other successes: 0; CLI_REJECTED: 2; 0: 1).
[[noreturn]] void rtl_exit(Status status);

// Formatted print to standard output, written at once. While the terminal is
// in the program's raw mode every "\n" goes out as "\r\n".
void rtl_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same on standard error.
void rtl_eprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// SS_NORMAL, or the status of the first print to standard output that could
// not be written (a full disk, a closed pipe).
Status rtl_output_status();
// `name`: the system's reason for the last failure, on standard error.
void rtl_perror(const char* name);

// A file for the user alone (mode 0600 before the umask). It replaces the
// user's own earlier file of that name, never follows a link and never
// touches another user's file. -1 when it cannot be created.
int rtl_creat(const char* name);
// Opens an existing file for reading, without waiting (a FIFO: for a
// writer); -1 on failure.
int rtl_open(const char* name);
// Reads up to `len` bytes: 0 at the file's end, -1 on failure. A FIFO with
// nothing in it yet is waited for by the main line, with completion routines
// and signals served meanwhile; it ends once its writers have gone.
int rtl_read(int fd, void* buf, int len);
int rtl_write(int fd, const void* buf, int len);
int rtl_close(int fd);
// The system's reason for the last rtl_creat, rtl_open or rtl_write that failed.
const char* rtl_error_text();

// The environment; "TT" names the user's terminal device (without "/dev/").
const char* rtl_getenv(const char* name);

}  // namespace vorn
