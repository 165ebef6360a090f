// Terminal control sequences in a process's output: what must not become
// keystrokes when that output is typed into another process.
#pragma once

namespace vorn {

// Removes from the `length` bytes at `text` every escape and the sequence
// it starts: a control sequence (ESC [ ... final byte), a string (ESC ] for
// an operating system command, ESC P, X, ^ or _) up to its string
// terminator (ESC \) or a bell, and the short forms (ESC, any intermediate
// bytes, one final byte). A sequence cut off by the end goes too. Every
// other byte stays as it is, in order. Returns the length left.
int remove_control_sequences(unsigned char* text, int length);

// Keeps of the `length` bytes at `text` what a reader sees of each line and
// may be typed as it is: printable bytes (every byte from 0x80 up, so UTF-8
// text stays whole), tabs and the line ends (a line feed, with the carriage
// returns right before it). Other control characters and DEL go. A carriage
// return inside a line ends what was overwritten: only the text after the
// last one stays, as on the screen. Returns the length left.
int keep_typable_text(unsigned char* text, int length);

}  // namespace vorn
