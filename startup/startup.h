// The spine of the program: the start-up order, and the main line that then
// plays back a recording or sleeps while completion routines do the work.
#pragma once

#include <cstdint>

namespace vorn {

extern int32_t NALPH;       // number of process names: last_name - first_name + 1
extern int32_t NO_PHY_IO;   // the user lacks PHY_IO by default
extern uint64_t PRIV;       // privilege query result; then the PHY_IO mask

#ifdef VORN_TEST_VERSION
constexpr const char* kVersion = "V" VORN_TEST_VERSION;  // a test build of another version
#else
constexpr const char* kVersion = "V" VORN_VERSION;
#endif
constexpr const char* kPlatformWord = "VAX";

// The program: command line, exit handler, banner, initialize, playback,
// sleep. The final sleep ends only through exit, so it never returns.
int main();

// The main line of a run taken over from an upgrade: the exit handler and
// what start-up gives the completion routines, then the sleep, as main ends.
[[noreturn]] void resume_main_line();

// Table reset, VORN$ID, privileges, terminal, UW start, initial processes,
// record and playback files, first keyboard read.
void initialize();

// Start-up state back to its value at load, for tests.
void reset_startup_state();

struct StateSection;
extern const StateSection startup_state;  // the start-up values' part of a handed-over run

}  // namespace vorn
