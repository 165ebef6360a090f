// Which processes draw a full screen: a program that switched the terminal
// to its alternate screen (as an editor, a pager or a monitor does) until it
// switches back, followed in each slot's output as it is read; and whether
// the user's terminal is on its alternate screen, followed in what is
// written to it.
#pragma once

#include <cstdint>

#include "processes/process_table.h"

namespace vorn {

extern uint8_t FULL_SCREEN[kMaxSlots];  // the slot's program is on the alternate screen
extern uint8_t TERM_FULL_SCREEN;        // the user's terminal is on its alternate screen

// The slot's new process starts on the normal screen.
void start_screen(int slot);

// Follows a chunk of the slot's output; a switch sequence may be split over
// chunks.
void follow_screen(int slot, const unsigned char* data, int count);

// Follows a chunk written to the user's terminal.
void follow_terminal(const unsigned char* data, int count);

// The user's terminal is on its normal screen: given back after leaving the
// alternate one, or a terminal newly taken.
void normal_terminal();

// Before the slot comes on the screen: puts the user's terminal on the
// screen the slot's program draws on, so a shell's text goes on the normal
// screen and a full-screen program gets its alternate one back to draw.
// Nothing when they agree, as between two shells.
void match_screen(int slot);

// Asks the slot's program to draw its screen again if it draws a full one:
// after a switch the screen shows what others wrote there meanwhile. A shell
// or a line-oriented program is left alone.
void redraw_full_screen(int slot);

// Every slot and the user's terminal on the normal screen, for tests.
void reset_full_screen();

struct StateSection;
extern const StateSection full_screen_state;  // the full-screen follower's part of a handed-over run

}  // namespace vorn
