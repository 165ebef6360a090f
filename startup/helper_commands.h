// The commands of the same binary besides a run: `vorn history`, the
// job-table requests a process inside VORN makes (define, deassign, show,
// switch), broadcasts, and the session commands (sessions, attach, end).
// One table names them all; it answers --help, refuses a line of the wrong
// shape with the command's usage, checks that the job-table requests come
// from inside VORN, and fails a command whose output could not be written.
#pragma once

namespace vorn {

// What a request command says when the VORN that ran its process has ended.
constexpr const char* kVornEnded =
    "vorn: the VORN that ran this process has ended (the job table VORN_JOB names is gone)\n";

// A command's answer to arguments of the wrong shape: the table prints the
// usage on standard error and exits with it.
constexpr int kUsageError = 2;

// What it says when that VORN runs but its job table was removed.
constexpr const char* kJobTableRemoved =
    "vorn: the job table of the VORN that runs this process was removed (VORN_JOB names"
    " nothing); requests cannot reach it\n";

// Runs the helper command named by argv[1] and returns its exit status, or
// -1 when argv[1] names no helper command.
int run_helper_command(int argc, const char* const* argv);

}  // namespace vorn
