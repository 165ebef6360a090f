// Per-process log files: prefix + letter + ".LOG", the raw bytes of every
// chunk read from the process, up to what it left when it ended.
#pragma once

#include "processes/process_table.h"

namespace vorn {

constexpr int kLogNameBytes = 80;  // prefix (at most 74), letter, ".LOG", NUL

extern char log_name[kMaxSlots][kLogNameBytes];  // the slot's log file as last named
extern char log_problem[kMaxSlots][96];  // why it could not be created, until said; "" = none
extern bool log_write_failed[kMaxSlots];  // a write into the open file failed and was said

// Logging on for the slot; creates its log file unless one is open. False
// when the file cannot be created: logging stays off, a later call tries
// again, and report_log_failure says why.
bool start_logging(int slot);

// Closes the slot's log file, if one is open, and forgets it.
void stop_logging(int slot);

// Says in one line, once, why the slot's log file could not be created.
void report_log_failure(int slot);

// Writes a chunk of the slot's output into its log file while logging is
// on; the first failed write into a file is said in one line.
void log_output(int slot, const unsigned char* data, int count);

// Reads what the slot's process left unread on its pseudo-terminal into the
// log file, so that the log holds every byte even of output never shown.
void log_left_over(int slot);

// No log file named, no failure pending, for tests.
void reset_log_files();

struct StateSection;
extern const StateSection log_files_state;  // the log files' part of a handed-over run

}  // namespace vorn
