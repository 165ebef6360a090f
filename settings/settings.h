// The settings of a run: every qualifier of the command line turned into a
// value the rest of the program reads, the terminal control strings that
// frame every message, and the shared translation buffer. Every layer reads
// these; the command line (startup/command_line.h) writes them.
#pragma once

#include <cstdint>

#include "platform/logical_names.h"
#include "platform/session.h"

namespace vorn {

// Which terminal the messages are framed for, and the process range.
extern uint8_t uw;               // UW mode: 7 slots named '1'..'7'
extern int32_t NPROC;            // slots in use by this run: 8, or 7 in UW mode
extern char first_name;          // lowest process letter: 'A' ('1' in UW mode)
extern char last_name;           // highest process letter: 'Z' ('7' in UW mode)

extern int32_t CTLCHAR;          // the command character 0..127, or -1 for none
extern char ctlchar_str[4];      // its printable name: "C-\\", "SPC", "DEL", "---" or itself
extern char prompt_begin[30];    // text before the letter in a subprocess's prompt
extern char prompt_end[30];      // text after it
extern char defmode;             // output mode of a new process: 'b', 'o', 'p' or 'w'
extern char defproc;             // kind a create makes by default: 2 subprocess, 3 top level
extern uint8_t switch_create;    // a letter naming no process creates it
extern uint8_t flow_control;     // the terminal itself acts on XON/XOFF
extern uint8_t delete_char;      // trades places with DEL on every keystroke
extern char def_stuff_buf[256];  // typed into every new subprocess, CR included
extern int32_t DEF_STUFF_LEN;    // its length; 0 = none
extern int32_t RECORDING;        // keystrokes are recorded into record_file
extern char record_file[256];
extern int32_t PLAYBACK;         // keystrokes are played back from playback_file
extern char playback_file[256];
extern float GEAR;               // playback speed factor; -1 = no pauses
extern int32_t KEYBOARD_LOCKED;  // real keys are ignored while playback runs
extern int32_t AUTO_LOG;         // every new process logs its output
extern char log_file_prefix[80]; // log file name = prefix + letter + ".LOG"
extern int32_t LOG_FILE_PREFIX_LEN;
extern int32_t SYNCHR_QUIT;      // the program ends when its last process ends
extern int32_t SESSION;          // the run is a session: it outlives the terminal
extern char session_name[kSessionNameMax + 1];  // its name; empty: the terminal's
extern uint64_t HISTORY_SIZE;    // bytes of output kept per process; 0 = none

constexpr uint64_t kDefaultHistorySize = uint64_t{2} << 20;  // 2M
constexpr uint64_t kMaxHistorySize = uint64_t{1} << 30;      // 1024M
extern int32_t RUN_ON;           // a full save area never holds a buffer-mode process
extern int32_t SCREENS;          // a process coming back draws its last screen from its history

// Terminal control strings: clear screen, go to a fresh bottom line, clear to
// end of line, clear to end of line and end it. Never null.
extern const char* clr;
extern const char* bos;
extern const char* ceol;
extern const char* ceoln;

// The shared translation buffer and the one-item list that fills it (80 bytes).
extern char trnlnm_string[4247];
extern uint16_t trnlnm_string_len;
extern ItemList TRNLNM_ITEM;

// Every setting back to its value at load, for tests.
void reset_settings();

struct StateSection;
extern const StateSection control_strings_state;  // clr, bos, ceol, ceoln in a handed-over run
extern const StateSection settings_state;  // the settings' part of a handed-over run (the control strings travel apart)

}  // namespace vorn
