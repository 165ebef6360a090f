// Keystrokes into the pseudo-terminals. What a process cannot take yet waits,
// in order, for the process it was typed for and goes in once that process
// takes input again (its XON notice); the keyboard goes on meanwhile.
// Typed keys are gathered and written together; a played-back key is waited
// for, behind whatever waits for the same process.
#pragma once

namespace vorn {

// Typed input that may wait for one process; past it keys are refused.
constexpr int kTypedWaitBytes = 1 << 20;
// Waiting input at which the keyboard is read only as fast as that process
// takes it (a paste into a busy reader); it is read freely again once half
// of it has gone in.
constexpr int kTypedPaceBytes = 64 * 1024;
// The longest the keyboard is held for one process. One that takes longer
// to catch up is too slow to set the pace: the keyboard is read on for it
// until it has caught up, so a key typed behind a paste is always reached.
constexpr int kTypedHoldMs = 250;
// Refused bytes are told once the typing has paused this long.
constexpr int kRefusedPauseMs = 1000;

// Sends `byte` to the current process: typed keys without waiting (gathered
// until nothing more is typed ahead), played-back keys waited for.
void to_pty(int from_keyboard, unsigned char byte);

// Sends a run of typed bytes to the current process in one piece, each as
// to_pty sends a typed byte.
void to_pty_run(const unsigned char* bytes, int len);

// The gathered typed keys go to their processes, unless more typed input is
// read ahead already (they then go with it).
void send_typed_input();

// The pseudo-terminal of slot `astprm` takes input again.
void py_out_xon(int astprm);

// Types `len` bytes into the slot's pseudo-terminal, behind whatever waits
// for it.
void type_into(int slot, const char* text, int len);

// The slot has ended: what waited for it is dropped, and a refusal not yet
// told is told.
void end_keystroke_delivery(int slot);

// Nothing waits anywhere, the keyboard is not held: the start state, for tests.
void reset_keystroke_delivery();

struct StateSection;
extern const StateSection keystroke_delivery_state;  // the keystroke queues' part of a handed-over run

}  // namespace vorn
