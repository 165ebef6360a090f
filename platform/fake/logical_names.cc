// The recorded logical names: the process and job tables as maps.
#include "platform/fake/fake_platform.h"
#include "platform/fake/recording.h"
#include "platform/job_table_watch.h"
#include "platform/logical_names.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace vorn {
namespace fake {

// Keeps logical names in two maps of the shared state, one for LNM$JOB and one for every other
// table name, null included. Translating, setting and deleting first go through answer, and a
// failing status chosen there leaves the maps as they are. A routine posted with
// sys_qio_job_table_change waits until define_elsewhere changes a job name, and then runs once.
std::map<std::string, std::string>& table_for(const char* table) {
  if (table != nullptr && std::strcmp(table, "LNM$JOB") == 0) return state.job_names;
  return state.process_names;
}

void define_elsewhere(const std::string& name, const std::string& value) {
  state.job_names[name] = value;
  Ast ast = state.job_change_ast;
  // Cleared before the routine runs, so a new request that the routine posts is not wiped out
  // here.
  state.job_change_ast = nullptr;
  if (ast != nullptr) ast(state.job_change_prm);
}

}  // namespace fake

using fake::answer;
using fake::state;
using fake::table_for;

Status sys_trnlnm(uint32_t, const char* table, const char* name, int, const ItemList* items) {
  Status s = answer("sys_trnlnm", std::string(table) + " " + name);
  if (failed(s)) return s;
  std::map<std::string, std::string>* t = &table_for(table);
  auto it = t->find(name);
  // table_for sends LNM$FILE_DEV to the process names, so a process definition hides a job one of
  // the same name; the job names are tried only when the first lookup finds nothing.
  if (std::strcmp(table, "LNM$FILE_DEV") == 0 && it == t->end()) {
    t = &state.job_names;
    it = t->find(name);
  }
  if (it == t->end()) return SS_NOLOGNAM;
  size_t n = std::min<size_t>(it->second.size(), items->buffer_length);
  std::memcpy(items->buffer, it->second.data(), n);
  *items->return_length = static_cast<uint16_t>(n);
  return s;
}

Status lib_set_logical(const char* name, const char* value, const char* table) {
  Status s = answer("lib_set_logical", std::string(name) + " " + value);
  if (!failed(s)) table_for(table)[name] = value;
  return s;
}

Status lib_delete_logical(const char* name, const char* table) {
  Status s = answer("lib_delete_logical", name);
  if (!failed(s)) {
    if (table_for(table).erase(name) == 0) return SS_NOLOGNAM;
  }
  return s;
}

Status sys_qio_job_table_change(Ast ast, int astprm) {
  state.job_change_ast = ast;
  state.job_change_prm = astprm;
  return SS_NORMAL;
}

}  // namespace vorn
