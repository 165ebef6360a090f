// Process output reader.
#include "io/output_reader.h"

namespace vorn {

void post_pty_reads(int) {}
void py_srv(int) {}
void queue_pty_read(int) {}

}  // namespace vorn
