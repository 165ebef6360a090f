// The UW protocol. The decoder passes every byte on until UW input lands.
#include "uw/uw.h"

namespace vorn {

uint8_t uw_state = 0;
uint8_t uw_meta = 0;

void uw_fun(int, int, int) {}
bool uw_decode(unsigned char*) { return true; }

}  // namespace vorn
