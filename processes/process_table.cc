// The process table and the two operations that change both sides of the
// letter-to-slot map together.
#include "processes/process_table.h"

#include <cstring>
#include <iterator>

#include "platform/program_state.h"
#include "settings/settings.h"

namespace vorn {

// Holds the storage behind the process table and keeps its two views in step: `name` gives a
// slot's letter, PROCNO a letter's slot. next_slot only finds a free slot; claim_slot takes it by
// writing both sides, and free_slot undoes both. reset_process_table sets the start values, and
// kStateFields lists the same variables so that an upgrade can carry them over.
char name[kMaxSlots];
char proc_type[kMaxSlots];
uint32_t PID[kMaxSlots];
int32_t PY_CHN[kMaxSlots];
char finaltp[kMaxSlots][kDeviceNameBytes];
unsigned char* tpline[kMaxSlots];
unsigned char* otpline[kMaxSlots];
char mode[kMaxSlots];
char pmode[kMaxSlots];
int32_t COUNT[kMaxSlots];
uint8_t blocked[kMaxSlots];
uint8_t py_post[kMaxSlots];
int32_t BUFLEN[kMaxSlots];
int64_t RUNON_LEN[kMaxSlots];
int32_t VIEWED = -1;
int32_t BUFMOD[kMaxSlots];
int32_t BUFMOD2[kMaxSlots];
int32_t ECHNEW[kMaxSlots];
int32_t ECHLEN[kMaxSlots];
char emitchr[kMaxSlots][8];
int32_t EMITLEN[kMaxSlots];
int32_t CUTPAS[kMaxSlots];
int32_t LOGMOD[kMaxSlots];
int32_t LOGFD[kMaxSlots];

// Zero from static storage would read as slot 0; letters count as unmapped only once
// reset_process_table has stored -1.
int32_t PROCNO[kMaxLetters];
int32_t CUR = -1;
unsigned char buffer[kMaxSlots * kSaveAreaBytes];

int32_t KILL_PROC = -1;
int32_t KPRC = 0;
int32_t INIT = 0;
uint8_t mac_command = 0;

int32_t count_processes() {
  int32_t n = 0;
  for (int s = 0; s < NPROC; ++s)
    if (name[s] > 0) ++n;
  return n;
}

int32_t next_slot() {
  for (int s = 0; s < NPROC; ++s)
    if (name[s] == 0) return s;
  return -1;
}

// Regions lie end to end: slot 2 starts at byte 8192.
unsigned char* save_area(int slot) { return buffer + slot * kSaveAreaBytes; }

// `letter` must lie within kMaxLetters of first_name, as it indexes PROCNO unchecked. With
// first_name 'A', claiming slot 1 for 'C' sets PROCNO[2] to 1.
void claim_slot(int slot, char letter) {
  name[slot] = letter;
  PROCNO[letter - first_name] = slot;
}

void free_slot(int slot) {
  // Must come before `name` is cleared, since the letter gives the index; the test keeps a slot
  // already free from indexing PROCNO below its start.
  if (name[slot] != 0) PROCNO[name[slot] - first_name] = -1;
  name[slot] = 0;
  if (VIEWED == slot) VIEWED = -1;
}

void no_current() { CUR = -1; }

void reset_process_table() {
  std::memset(name, 0, sizeof name);
  std::memset(proc_type, 0, sizeof proc_type);
  std::memset(PID, 0, sizeof PID);
  std::memset(PY_CHN, 0, sizeof PY_CHN);
  std::memset(finaltp, 0, sizeof finaltp);
  // Only the pointers are dropped here; comp_srv frees the blocks, which it finds through tpline.
  std::memset(tpline, 0, sizeof tpline);
  std::memset(otpline, 0, sizeof otpline);
  std::memset(mode, 0, sizeof mode);
  std::memset(pmode, 0, sizeof pmode);
  std::memset(COUNT, 0, sizeof COUNT);
  std::memset(blocked, 0, sizeof blocked);
  std::memset(py_post, 0, sizeof py_post);
  std::memset(BUFLEN, 0, sizeof BUFLEN);
  std::memset(RUNON_LEN, 0, sizeof RUNON_LEN);
  VIEWED = -1;
  std::memset(BUFMOD, 0, sizeof BUFMOD);
  std::memset(BUFMOD2, 0, sizeof BUFMOD2);
  std::memset(ECHNEW, 0, sizeof ECHNEW);
  std::memset(emitchr, 0, sizeof emitchr);
  std::memset(EMITLEN, 0, sizeof EMITLEN);
  std::memset(CUTPAS, 0, sizeof CUTPAS);
  std::memset(LOGMOD, 0, sizeof LOGMOD);
  std::memset(LOGFD, 0, sizeof LOGFD);
  // A release limited to ECHLEN bytes thus starts out covering the whole save area.
  for (int s = 0; s < kMaxSlots; ++s) ECHLEN[s] = kSaveAreaBytes;
  // 0 is a valid slot, so -1 marks an unmapped letter.
  for (int l = 0; l < kMaxLetters; ++l) PROCNO[l] = -1;
  CUR = -1;
  KILL_PROC = -1;
  KPRC = 0;
  INIT = 0;
  mac_command = 0;
}

namespace {

// A variable missing here is not handed over. tpline and otpline hold addresses, which mean
// nothing once another program is executed; they alone also give their element count.
const StateField kStateFields[] = {
    {"name", &name, sizeof name},
    {"proc_type", &proc_type, sizeof proc_type},
    {"PID", &PID, sizeof PID},
    {"PY_CHN", &PY_CHN, sizeof PY_CHN},
    {"finaltp", &finaltp, sizeof finaltp},
    {"tpline", tpline, sizeof tpline, kMaxSlots},
    {"otpline", otpline, sizeof otpline, kMaxSlots},
    {"mode", &mode, sizeof mode},
    {"pmode", &pmode, sizeof pmode},
    {"COUNT", &COUNT, sizeof COUNT},
    {"blocked", &blocked, sizeof blocked},
    {"py_post", &py_post, sizeof py_post},
    {"BUFLEN", &BUFLEN, sizeof BUFLEN},
    {"RUNON_LEN", &RUNON_LEN, sizeof RUNON_LEN},
    {"BUFMOD", &BUFMOD, sizeof BUFMOD},
    {"BUFMOD2", &BUFMOD2, sizeof BUFMOD2},
    {"ECHNEW", &ECHNEW, sizeof ECHNEW},
    {"ECHLEN", &ECHLEN, sizeof ECHLEN},
    {"emitchr", &emitchr, sizeof emitchr},
    {"EMITLEN", &EMITLEN, sizeof EMITLEN},
    {"CUTPAS", &CUTPAS, sizeof CUTPAS},
    {"LOGMOD", &LOGMOD, sizeof LOGMOD},
    {"LOGFD", &LOGFD, sizeof LOGFD},
    {"PROCNO", &PROCNO, sizeof PROCNO},
    {"CUR", &CUR, sizeof CUR},
    {"VIEWED", &VIEWED, sizeof VIEWED},
    {"buffer", &buffer, sizeof buffer},
    {"KILL_PROC", &KILL_PROC, sizeof KILL_PROC},
    {"KPRC", &KPRC, sizeof KPRC},
    {"INIT", &INIT, sizeof INIT},
    {"mac_command", &mac_command, sizeof mac_command},
};

}  // namespace

// The header's extern declaration gives this const object external linkage.
const StateSection process_table_state = {.name = "process table",
                                 .fields = kStateFields,
                                 .field_count = static_cast<int>(std::size(kStateFields))};

}  // namespace vorn
