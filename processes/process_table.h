// The process table: everything the program knows about its processes, as
// parallel arrays indexed by slot, the letter-to-slot map, and the slot on
// the screen. A slot is in use exactly while its `name` entry is nonzero.
#pragma once

#include <cstdint>

#include "platform/platform.h"  // kMaxSlots: room in every per-slot array, whatever NPROC is

namespace vorn {

constexpr int kMaxLetters = 26;       // room in PROCNO
constexpr int kSaveAreaBytes = 4096;  // one slot's region of `buffer`
constexpr int kDeviceNameBytes = 32;  // "/dev/pts/" and any unit number the system gives
constexpr int kReadBufferLength = 508;  // a read buffer: header and at most 504 bytes of output
constexpr int kWriteDataBytes = 1532;   // room behind otpline in a write buffer

// Process letters are upper case; one typed or asked for in lower case is
// converted, in ASCII whatever the locale.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

constexpr char kSubprocess = 2;       // proc_type of a process the program spawned
constexpr char kTopLevel = 3;         // proc_type of a login the system started

extern char name[kMaxSlots];          // the slot's process letter; 0 = free
extern char proc_type[kMaxSlots];     // kSubprocess or kTopLevel
extern uint32_t PID[kMaxSlots];       // subprocess identifier; 0 for a top-level process
extern int32_t PY_CHN[kMaxSlots];     // channel of the slot's pseudo-terminal
extern char finaltp[kMaxSlots][kDeviceNameBytes];  // the pseudo-terminal's device name
extern unsigned char* tpline[kMaxSlots];   // data of the read buffer (header 4 bytes before)
extern unsigned char* otpline[kMaxSlots];  // data of the write buffer (header 4 bytes before)
extern char mode[kMaxSlots];          // output mode in force: 'b', 'o', 'p', 'w'
extern char pmode[kMaxSlots];         // mode the user chose; restored when switched to
extern int32_t COUNT[kMaxSlots];      // bytes of the last completed read
extern uint8_t blocked[kMaxSlots];    // a chunk was held back or discarded
extern uint8_t py_post[kMaxSlots];    // a read posted by the reader or release is outstanding
extern int32_t BUFLEN[kMaxSlots];     // bytes saved in the slot's region; < 4096
extern int64_t RUNON_LEN[kMaxSlots];  // older saved bytes a full area let go since the last release
extern int32_t VIEWED;                // the slot the pager shows, or -1: it saves and runs on, whatever its mode
extern int32_t BUFMOD[kMaxSlots];     // active-output buffering
extern int32_t BUFMOD2[kMaxSlots];    // multishot buffering
extern int32_t ECHNEW[kMaxSlots];     // next release shows only the last ECHLEN bytes (kept)
extern int32_t ECHLEN[kMaxSlots];     // how many saved bytes such a release shows (kept)
extern char emitchr[kMaxSlots][8];    // typed in each time mov_to ends here (kept)
extern int32_t EMITLEN[kMaxSlots];    // characters of emitchr in use (kept)
extern int32_t CUTPAS[kMaxSlots];     // last output lines to pass to the next process (kept)
extern int32_t LOGMOD[kMaxSlots];     // output is written to the log file
extern int32_t LOGFD[kMaxSlots];      // the open log file; 0 = none

extern int32_t PROCNO[kMaxLetters];   // by letter - first_name: its slot, or -1
extern int32_t CUR;                   // the slot on the screen; -1 = none
extern unsigned char buffer[kMaxSlots * kSaveAreaBytes];  // the save areas

extern int32_t KILL_PROC;             // slot whose kill awaits confirmation; -1 = none
extern int32_t KPRC;                  // slot whose CUTPAS receives the typed digits
extern int32_t INIT;                  // initial processes are being started: no reads yet
extern uint8_t mac_command;           // the UW terminal asked for this start or end: no window notice of our own

// Live processes among slots 0..NPROC-1.
int32_t count_processes();

// The lowest free slot below NPROC, or -1.
int32_t next_slot();

// The slot's region of `buffer`.
unsigned char* save_area(int slot);

// Ties `letter` and `slot` together (both sides of the map at once).
void claim_slot(int slot, char letter);

// Unties the slot from its letter; the slot is free afterwards, and no
// longer the one the pager shows.
void free_slot(int slot);

// No slot is on the screen (CUR is -1): the terminal is lent, or the
// process that had it is gone.
void no_current();

// Every slot free, no letter mapped, the kept fields at their start values.
void reset_process_table();

struct StateSection;
extern const StateSection process_table_state;  // the process table's part of a handed-over run

}  // namespace vorn
