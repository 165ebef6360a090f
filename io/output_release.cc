// Output release and process requests.
#include "io/output_release.h"

namespace vorn {

uint8_t super_ac_mode = 2;

void term_out(int) {}

}  // namespace vorn
