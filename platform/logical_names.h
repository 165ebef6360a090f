// Logical names: named values in the process table and the job table, the
// one the program shares with the processes it starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace vorn {

constexpr uint16_t LNM_STRING = 2;
constexpr int PSL_C_SUPER = 2;  // supervisor access mode

// One item of a translation request.
struct ItemList {
  uint16_t buffer_length;
  uint16_t item_code;
  void* buffer;
  uint16_t* return_length;
};

// Translates `name` in `table` ("LNM$PROCESS", "LNM$JOB" or "LNM$FILE_DEV").
// SS_NOLOGNAM when it is not defined.
Status sys_trnlnm(uint32_t attributes, const char* table, const char* name, int acmode,
                  const ItemList* items);

// A logical name is spelled with A-Z, 0-9, '$' and '_' only, one character at
// least: no case to fold, and nothing that could step out of a table.
constexpr bool valid_logical_name(const char* name) {
  if (name[0] == 0) return false;
  for (const char* c = name; *c != 0; ++c) {
    if (!((*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '$' || *c == '_'))
      return false;
  }
  return true;
}

constexpr size_t kMaxLogicalValue = 255;  // bytes in a logical name's value

// Defines or deletes `name`; a null table means the process table.
Status lib_set_logical(const char* name, const char* value, const char* table);
Status lib_delete_logical(const char* name, const char* table);

}  // namespace vorn
