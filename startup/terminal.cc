// Terminal characteristics.
#include "startup/terminal.h"

namespace vorn {

Channel TT_CHN = 0;
Channel TT_MB_CHN = 0;
TermChars TT_SAV_CHR;
TermChars TT_CHR;

void get_tt_info() {}

}  // namespace vorn
