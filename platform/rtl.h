// The run-time library: the program's start and end, its command line, its
// prints, the files it reads and writes, and the environment.
#pragma once

#include "platform/platform.h"

namespace vorn {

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
// Whether that call failed because no such file is there (the name, or a
// directory on its way, does not exist).
bool rtl_not_found();

// The environment; "TT" names the user's terminal device (without "/dev/").
const char* rtl_getenv(const char* name);

}  // namespace vorn
