// The messages between the session commands (attach, sessions, history, end) and a
// session's program, over a SOCK_SEQPACKET socket: one fixed-size message per
// packet, a terminal device travelling with an attach request (SCM_RIGHTS).
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace vorn::linux_platform {

constexpr uint32_t kMagic = 0x4e524f56;  // "VORN" in memory order

enum Kind : uint16_t {
  // from a session command
  kAttach = 1,  // the terminal comes with it
  kWindow = 2,  // the terminal's window changed size
  kSignal = 3,  // the command got the signal `value`
  kList = 4,    // what `vorn sessions` shows, please
  kHistory = 5, // the kept output of process `value` (a letter), please
  kEnd = 6,     // end the session, please
  kUpgrade = 7, // become the program whose executable comes with it, please
  // from the session
  kDetached = 16,  // the terminal is given back; `text` is the line to show
  kEnded = 17,     // the program ended with exit status `value` (to attach and end commands)
  kRefused = 18,   // the request was refused; `text` says why
  kListed = 19,    // `text` is the session's line
  kKept = 20,      // status `value`; when it is odd, the history file comes with it
  kTaken = 21,     // the request is taken; the rest comes in its own time (attach, end)
  kUpgraded = 22,  // `value` processes kept; `text` is the old and the new version
  kOtherVersion = 23,  // the request is of another protocol; `text` is the session's version
};

// One message, always whole: the socket keeps message boundaries, so a
// message of any other size is a malformed one. Every build keeps the fields
// up to `text` where they are, so that a message of another protocol still
// says what it is and, in its text, why or which version.
struct Wire {
  uint32_t magic;
  uint16_t kind;
  uint16_t length;  // bytes of `text` in use
  int32_t value;
  char text[256];
  uint16_t protocol;  // the sender's protocol version (kProtocolVersion)
  uint16_t spare;
};
constexpr int kWireFixedBytes = 268;  // magic to text: the same in every protocol

// How long a session command waits for a session to take its connection and
// answer: a session that runs answers at once, so one that takes longer is
// busy or stopped, and is said to be not answering.
constexpr int kAnswerWait = 2000;

// How long a session's program waits at its start for its first attach
// command, which is on its way.
constexpr int kConnectWait = 10000;

// A message of `kind`, with `text` cut to fit.
Wire message(Kind kind, int32_t value = 0, const char* text = nullptr);

// Sends one message without waiting, with `fd` attached when it is not -1.
bool send_message(int sock, const Wire& w, int fd = -1);

// kOtherProtocol: a message whose sender speaks another protocol; its kind
// and text (cut to fit) are in *w, its protocol too (0: one from before
// protocols were said).
enum class Got { kMessage, kMalformed, kNothing, kEnd, kOtherProtocol };

// Receives one message without waiting; *size is the packet's size.
// Descriptors that come with it are kept in *fd (at most one: any others are
// closed at once, as are all of a malformed one's); -1 when none came.
Got receive_message(int sock, Wire* w, ssize_t* size, int* fd);

// Waits up to `ms` for `fd` to be readable.
bool readable_within(int fd, int ms);

// Closes *fd when it is open and marks it closed (-1).
void close_fd(int* fd);

}  // namespace vorn::linux_platform
