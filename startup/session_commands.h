// `vorn sessions [--names]`, `vorn attach [NAME]`, `vorn end NAME`, `vorn upgrade [NAME]`: the
// session commands, from any terminal, inside a VORN process or not.
#pragma once

namespace vorn {

// Each takes the arguments after its name and returns the exit status
// (kUsageError for a line of the wrong shape).
int sessions_command(const char* const* args, int count);
int attach_command(const char* const* args, int count);
int end_command(const char* const* args, int count);

// `vorn upgrade [NAME]`: the session named, or every one, becomes the program
// this command runs, without ending a process.
int upgrade_command(const char* const* args, int count);

}  // namespace vorn
