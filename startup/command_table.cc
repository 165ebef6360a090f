// The command table.
#include "startup/command_table.h"

namespace vorn::cli {

Status dcl_parse(int, const char* const*) { return SS_NORMAL; }
Status present(const char*) { return 0; }
Status get_value(const char*, const char** value) { *value = nullptr; return 0; }
bool help_or_version(const char*) { return false; }

}  // namespace vorn::cli
