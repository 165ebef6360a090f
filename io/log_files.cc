// Process log files.
#include "io/log_files.h"

namespace vorn {

void start_logging(int) {}
void stop_logging(int) {}

}  // namespace vorn
