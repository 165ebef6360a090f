// `vorn define|deassign|show|switch`: the requests a process inside VORN
// makes of the program that runs it, through the job table they share.
#pragma once

namespace vorn {

// Each takes the arguments after its name, counted as its row of the
// command table allows, and returns the command's exit status.
int define_command(const char* const* args, int count);
int deassign_command(const char* const* args, int count);
int show_command(const char* const* args, int count);
int switch_command(const char* const* args, int count);

}  // namespace vorn
