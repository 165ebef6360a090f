// `vorn define|deassign|show|switch|broadcast ...`: the small commands a
// process inside VORN uses to make requests of the program that runs it, and
// the sender of broadcasts to the user's terminals.
#pragma once

namespace vorn {

// What a request command says when the VORN that ran its process has ended.
constexpr const char* kVornEnded =
    "vorn: the VORN that ran this process has ended (the job table VORN_JOB names is gone)\n";

// What it says when that VORN runs but its job table was removed.
constexpr const char* kJobTableRemoved =
    "vorn: the job table of the VORN that runs this process was removed (VORN_JOB names"
    " nothing); requests cannot reach it\n";

// Runs the helper command named by argv[1] and returns its exit status, or
// -1 when argv[1] names no helper command.
int run_helper_command(int argc, const char* const* argv);

}  // namespace vorn
