// Placeholder until the Linux logical names and privileges land.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/linux/linux_platform.h"

namespace vorn {
// Writes through mask unchecked, so it must not be null; whatever the item, no privilege bits are
// set.
Status lib_getjpi_privs(int item, uint64_t* mask) { *mask = 0; return SS_NORMAL; }
Status sys_setprv(int enable, const uint64_t* mask, int permanent) { return SS_NORMAL; }
Status sys_trnlnm(uint32_t attributes, const char* table, const char* name, int acmode,
                  const ItemList* items) { return SS_NOLOGNAM; }
// Reports success but keeps nothing: sys_trnlnm above still answers SS_NOLOGNAM for the name
// afterwards.
Status lib_set_logical(const char* name, const char* value, const char* table) { return SS_NORMAL; }
Status lib_delete_logical(const char* name, const char* table) { return SS_NORMAL; }
namespace linux_platform {
// Null rather than an empty string, so test it before building a path.
const char* runtime_directory() { return nullptr; }
void create_job_table() {}
void remove_job_table() {}
}  // namespace linux_platform
}  // namespace vorn
