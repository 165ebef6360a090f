// Program entry and start-up sequence.
#include "startup/startup.h"

namespace vorn {

Status ST = 0;
int32_t NALPH = 26;
char ovorn_id = 0;
int32_t NO_PHY_IO = 0;
int32_t NO_OPER = 0;
int32_t BRKTHRU = 0;
uint64_t PRIV = 0;
uint64_t PRIVS = 0;
int32_t RECORD_FD = 0;
int32_t PLAYBACK_FD = 0;

int main() { return 1; }
void initialize() {}
void signal_if_failed(Status status) { if (failed(status)) lib_signal(status); }
void reset_startup_state() {}

}  // namespace vorn
