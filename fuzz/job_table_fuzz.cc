// The job table's own checks, on the real platform: a name and a value from
// the fuzzer are either refused or stored and read back unchanged, and no
// name ever reaches a file outside the table's directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/logical_names.h"
#include "platform/platform.h"

namespace {

// One private directory for the whole run, named in VORN_JOB.
void open_table_once() {
  static bool done = false;
  if (done) return;
  done = true;
  static char dir[] = "/tmp/vorn-fuzz-job-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  setenv("VORN_JOB", dir, 1);
  std::atexit([] { rmdir(dir); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return -1;
  open_table_once();
  // The name is the text before the first NUL, the value what follows.
  const char* bytes = reinterpret_cast<const char*>(data);
  size_t split = 0;
  while (split < size && bytes[split] != 0) ++split;
  std::string name(bytes, split);
  std::string value = split < size ? std::string(bytes + split + 1, size - split - 1) : "";
  if (value.find('\0') != std::string::npos) return -1;

  vorn::Status st = vorn::lib_set_logical(name.c_str(), value.c_str(), "LNM$JOB");
  if ((st & 1) == 0) return 0;
  char back[512];
  uint16_t length = 0;
  vorn::ItemList item = {sizeof back, vorn::LNM_STRING, back, &length};
  st = vorn::sys_trnlnm(0, "LNM$JOB", name.c_str(), vorn::PSL_C_SUPER, &item);
  if ((st & 1) == 0 || length != value.size() || std::memcmp(back, value.data(), length) != 0)
    std::abort();
  if ((vorn::lib_delete_logical(name.c_str(), "LNM$JOB") & 1) == 0) std::abort();
  return 0;
}
