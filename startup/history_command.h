// `vorn history [--session=NAME] LETTER`: a process's kept output on
// standard output, raw, oldest byte first.
#pragma once

namespace vorn {

// The command's whole work on the arguments after "history"; its exit status
// (kUsageError for a line of the wrong shape).
int history_command(const char* const* args, int count);

}  // namespace vorn
