// The UW protocol's decoder: takes the terminal's own sequences out of
// what it types and carries them out.
#include "uw/uw.h"

#include <iterator>

#include "control/switch.h"
#include "platform/program_state.h"
#include "platform/rtl.h"
#include "platform/spawn.h"
#include "platform/status.h"
#include "processes/process_table.h"
#include "settings/settings.h"

namespace vorn {

uint8_t uw_state = kUwData;
uint8_t uw_meta = 0;

namespace {

constexpr unsigned char kEscape = 0x01;
constexpr unsigned char kFromTerminal = 0x40;  // direction bit of a function byte

int function_of(unsigned char b) { return (b >> 3) & 7; }
int argument_of(unsigned char b) { return b & 7; }

// Window n is slot n - 1 and process digit n; window 0 names none.
void switch_to_window(int n) {
  if (n == 0) return;
  mov_to(static_cast<char>('0' + n), 0, "", defproc);
}

// Deletes the window's subprocess; its end reaches comp_srv later, which
// then closes the window. A login is the system's to end, not ours.
void kill_window(int n) {
  if (n == 0) return;
  int slot = n - 1;
  if (slot >= NPROC || name[slot] == 0 || proc_type[slot] == kTopLevel) return;
  ST = sys_delprc(&PID[slot]);  // a refusal leaves the process running, unreported
}

// The control characters the terminal cannot send as they are.
bool control_character(int n, unsigned char* byte) {
  static constexpr unsigned char kByOrdinal[] = {0, 0x01, 0x11, 0x13};
  if (n < 1 || n > 3) return false;
  *byte = kByOrdinal[n];
  return true;
}

void protocol_control(int n) {
  switch (n) {
    case kUwPclAsk:
      uw_fun(uw_function(kUwProtocol, kUwPclCan), kUwProtocol1, 1);
      return;
    case kUwPclCan:
      uw_state = kUwCanProtocol;
      return;
    case kUwPclSet:
      uw_state = kUwSetProtocol;
      return;
    case kUwPclExit:
      rtl_exit(SS_NORMAL);  // mac_command is set: the exit handler sends no exit sequence
    default:
      return;
  }
}

// The byte after 0x01. Returns true when it stands for a data byte (in *byte).
bool act_on_function(unsigned char* byte) {
  unsigned char b = *byte;
  if ((b & kFromTerminal) == 0) return false;
  int n = argument_of(b);
  switch (function_of(b)) {
    case kUwNewWindow:
    case kUwInputWindow:
      switch_to_window(n);
      return false;
    case kUwKillWindow:
      kill_window(n);
      return false;
    case kUwMeta:
      uw_meta = 1;
      return false;
    case kUwControl:
      return control_character(n, byte);
    case kUwProtocol:
      protocol_control(n);
      return false;
    default:  // output window and function 4 mean nothing in this direction
      return false;
  }
}

// The protocol's name byte after "can you speak" or "speak this". We speak
// protocol 1 alone: a question about it is answered by switching to it, one
// about any other by offering it instead.
void protocol_name(uint8_t asked_by, unsigned char name_byte) {
  if (asked_by != kUwCanProtocol) return;
  int answer = name_byte == kUwProtocol1 ? kUwPclSet : kUwPclCan;
  uw_fun(uw_function(kUwProtocol, answer), kUwProtocol1, 1);
}

UwDecoded hand_on(unsigned char* byte, bool discarded, UwDecoded what) {
  if (uw_meta && (!discarded || what == UwDecoded::replaced)) {
    uw_meta = 0;
    *byte |= 0x80;
  }
  return what;
}

}  // namespace

UwDecoded uw_decode(unsigned char* byte, bool discarded) {
  // A 0x01 always begins a function, whatever came before, so that no
  // stray byte can keep the terminal's next request from being seen.
  if (*byte == kEscape) {
    uw_state = kUwEscape;
    return UwDecoded::consumed;
  }
  switch (uw_state) {
    case kUwEscape: {
      uw_state = kUwData;
      mac_command = 1;
      bool replaced = act_on_function(byte);
      mac_command = 0;
      return replaced ? hand_on(byte, discarded, UwDecoded::replaced) : UwDecoded::consumed;
    }
    case kUwCanProtocol:
    case kUwSetProtocol: {
      uint8_t asked_by = uw_state;
      uw_state = kUwData;
      mac_command = 1;
      protocol_name(asked_by, *byte);
      mac_command = 0;
      return UwDecoded::consumed;
    }
    default:
      uw_state = kUwData;  // no other state: back to data
      return hand_on(byte, discarded, UwDecoded::data);
  }
}

void reset_uw_state() {
  uw_state = kUwData;
  uw_meta = 0;
}

namespace {

const StateField kStateFields[] = {
    {"uw_state", &uw_state, sizeof uw_state},
    {"uw_meta", &uw_meta, sizeof uw_meta},
};

}  // namespace

const StateSection uw_state_section = {.name = "uw",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
