// The job table's changes as a completion: the program looks for requests
// other processes leave there once the table has changed, not only after
// output it reads.
#pragma once

#include "platform/platform.h"

namespace vorn {

// Asks for `ast(astprm)` to run, once, after the job table has changed (a
// name defined or moved into it, by any process) since the request. An even
// status when the table is not watched: each lookup then asks the table itself.
Status sys_qio_job_table_change(Ast ast, int astprm);

}  // namespace vorn
