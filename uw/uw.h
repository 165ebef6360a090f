// The UW multi-window protocol: function sequences to the terminal, and the
// decoder of what the terminal sends.
#pragma once

#include <cstdint>

namespace vorn {

// Decoder states (uw_state).
constexpr uint8_t kUwData = 0;         // plain data
constexpr uint8_t kUwEscape = 1;       // 0x01 read: the next byte is a function byte
constexpr uint8_t kUwCanProtocol = 2;  // after "can you speak": the protocol's name byte
constexpr uint8_t kUwSetProtocol = 3;  // after "speak this": the protocol's name byte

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
constexpr int kUwPclAsk = 2;              // the terminal asks which protocol we speak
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

extern uint8_t uw_state;  // input decoder: one of the kUw states above
extern uint8_t uw_meta;   // the next byte passed on gets bit 7

// Sends 0x01, `function` and, when `argcount` > 0, `arg`, in one write. Starting,
// ending and switching processes call it, and the decoder calls them.
void uw_fun(int function, int arg, int argcount);

// What the decoder made of one byte.
enum class UwDecoded {
  consumed,  // protocol traffic: the dispatcher does not see it
  data,      // passed on as typed, perhaps with bit 7 added
  replaced,  // a control character the terminal asked to type (function 6)
};

// Decodes one byte from the terminal (or from playback) in *byte, rewriting
// it when it is passed on. A `discarded` data byte does not use up the meta
// flag, since the dispatcher drops it. Functions are acted on here, with
// mac_command set for just that long.
UwDecoded uw_decode(unsigned char* byte, bool discarded);

// The decoder back to plain data, no meta pending, for tests.
void reset_uw_state();

}  // namespace vorn
