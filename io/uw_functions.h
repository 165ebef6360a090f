// The UW stream's function sequences: 0x01, a function byte and perhaps an
// argument, beside the framing of process output in to_term. The codes are
// the same both ways; the decoder (uw/uw.h) reads what the terminal sends.
#pragma once

namespace vorn {

// Function numbers: a function byte is number * 8 + window (or argument),
// with bit 6 set in what the terminal sends.
constexpr int kUwNewWindow = 0;
constexpr int kUwKillWindow = 1;
constexpr int kUwInputWindow = 2;
constexpr int kUwOutputWindow = 3;
constexpr int kUwMeta = 5;
constexpr int kUwControl = 6;
constexpr int kUwProtocol = 7;

// Arguments of the protocol-control function.
constexpr int kUwPclStart = 0;
constexpr int kUwPclAsk = 2;           // the terminal asks which protocol we speak
constexpr int kUwPclCan = 3;           // can you speak protocol <name byte>?
constexpr int kUwPclSet = 4;           // speak protocol <name byte> from now on
constexpr int kUwPclExit = 7;
constexpr unsigned char kUwProtocol1 = ' ';  // the name byte of protocol 1, the one we speak

constexpr int uw_function(int number, int arg) { return number * 8 + arg; }

// What the program sends of its own accord: UW mode begun and ended, and the
// window of a slot (window slot + 1) opened and closed.
constexpr int kUwStart = uw_function(kUwProtocol, kUwPclStart);
constexpr int kUwExit = uw_function(kUwProtocol, kUwPclExit);
constexpr int uw_open_window(int slot) { return uw_function(kUwNewWindow, slot + 1); }
constexpr int uw_close_window(int slot) { return uw_function(kUwKillWindow, slot + 1); }

// Sends 0x01, `function` and, when `argcount` > 0, `arg`, in one write. Starting,
// ending and switching processes call it, and the decoder calls them.
void uw_fun(int function, int arg, int argcount);

}  // namespace vorn
