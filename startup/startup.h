// The spine of the program: the start-up order, and the main line that then
// plays back a recording or sleeps while completion routines do the work.
#pragma once

#include <cstdint>

namespace vorn {

extern int32_t NALPH;       // number of process names: last_name - first_name + 1
extern int32_t NO_PHY_IO;   // the user lacks PHY_IO by default
extern uint64_t PRIV;       // privilege query result; then the PHY_IO mask

constexpr const char* kVersion = "V5.2";
constexpr const char* kPlatformWord = "VAX";

// The program: command line, exit handler, banner, initialize, playback,
// sleep. The final sleep ends only through exit, so it never returns.
int main();

// Table reset, VORN$ID, privileges, terminal, UW start, initial processes,
// record and playback files, first keyboard read.
void initialize();

// Start-up state back to its value at load, for tests.
void reset_startup_state();

}  // namespace vorn
