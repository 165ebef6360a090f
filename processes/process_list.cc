// Process list.
#include "processes/process_list.h"

namespace vorn {

void diag() {}

}  // namespace vorn
