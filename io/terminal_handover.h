// Keeping the user's terminal in the state of the process it shows: the
// difference written when a process comes on the screen, messages written
// in a readable state, the user's window title saved before a process sets
// one, and the terminal given back at the defaults whenever it goes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

extern int8_t SHOWN;        // the slot whose state the user's terminal is in; -1: the defaults
extern uint8_t TITLE_SAVED; // the user's own title is on the terminal's title stack
extern uint8_t REDRAW_WANTED[kMaxSlots];  // a message covered the slot's full screen since its last redraw

// Follows a chunk of the slot's output, before it is written anywhere: the
// first title a process sets on a terminal has the user's own saved first.
void follow_output(int slot, const unsigned char* data, int count);

// Before the slot comes on the screen: the user's terminal goes to the
// slot's screen, modes and title, in one write with what follows. The
// rendition and character sets come after the message that goes with it.
// Nothing where they agree.
void match_modes(int slot);

// The whole of the slot's state, rendition included.
void match_state(int slot);

// Around every message: before it, the rendition reset and G0 ASCII; after
// it, the shown process's state back (the defaults once it has ended).
// Nothing when they are so already. A message written in pieces is framed
// once around them all.
void begin_message();
void end_message();

// Before the terminal is given back: every mode a process changed off
// again, the cursor shown, the rendition and character sets reset, the
// user's title back. Nothing at the defaults, in UW mode, or with no terminal.
void give_back_terminal_state();

// The slot's new process starts at the default state, with no redraw owed.
void start_slot_state(int slot);

// Asks the slot's program to draw its screen again if it draws a full one:
// after a switch the screen shows what others wrote there meanwhile. A shell
// or a line-oriented program is left alone.
void redraw_full_screen(int slot);

// A message is written over the current process's screen: a full-screen
// program there is to redraw at the next key typed to it, or at the next
// switch, whichever comes first.
void cover_screen();

// Before a key goes to the slot: the redraw a message over its screen asked for.
void redraw_if_covered(int slot);

// The routines the platform calls around a job-control stop and a crash.
void hand_terminal_state_to_platform();

// The values back to their start, for tests.
void reset_terminal_handover();

struct StateSection;
extern const StateSection terminal_handover_state;  // the terminal handover's part of a handed-over run

}  // namespace vorn
