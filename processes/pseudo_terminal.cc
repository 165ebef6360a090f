// Pseudo-terminal allocation.
#include "processes/pseudo_terminal.h"

#include "processes/process_table.h"

namespace vorn {

// Finds where a slot's buffer block starts by stepping back from tpline.
Status fix_a_tp(int) { return SS_NORMAL; }
void* buffer_block(int slot) { return tpline[slot] - (kReadHeaderOffset + 4); }

}  // namespace vorn
