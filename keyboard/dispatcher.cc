// Keyboard input dispatcher.
#include "keyboard/dispatcher.h"

namespace vorn {

unsigned char input_char = 0;
int8_t input_state = 0;
Iosb TIOSB;
Iosb TIOSBMB;
unsigned char tt_mb[256];
uint8_t mac_command = 0;

void post_term_reads() {}
void tt_srv(int) {}

}  // namespace vorn
