// Which processes draw a full screen: a program that switched the terminal
// to its alternate screen (as an editor, a pager or a monitor does) until it
// switches back, followed in each slot's output as it is read.
#pragma once

#include <cstdint>

#include "processes/process_table.h"

namespace vorn {

extern uint8_t FULL_SCREEN[kMaxSlots];  // the slot's program is on the alternate screen

// The slot's new process starts on the normal screen.
void start_screen(int slot);

// Follows a chunk of the slot's output; a switch sequence may be split over
// chunks.
void follow_screen(int slot, const unsigned char* data, int count);

// Asks the slot's program to draw its screen again if it draws a full one:
// after a switch the screen shows what others wrote there meanwhile. A shell
// or a line-oriented program is left alone.
void redraw_full_screen(int slot);

// Every slot on the normal screen, for tests.
void reset_full_screen();

}  // namespace vorn
