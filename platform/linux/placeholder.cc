// Placeholder until the Linux platform lands.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "platform/platform.h"
#include <cstdlib>

namespace vorn {
Status errno_status(int err) { return 0x2; }
void lib_signal(Status status) {  }
Status lib_asn_wth_mbx(const char* device, int maxmsg, int bufquo, Channel* chan,
                       Channel* mbx_chan) { return 0x2; }
Status sys_qio_readvblk(Channel chan, Iosb* iosb, void* buf, int len, Ast ast, int astprm) { return 0x2; }
Status sys_qiow_readvblk(Channel chan, Iosb* iosb, char* buf, int len, uint32_t terminators) { return 0x2; }
Status sys_qiow_writevblk(Channel chan, Iosb* iosb, const void* buf, int len) { return 0x2; }
Status sys_qiow_sensemode(Channel chan, TermChars* chr) { return 0x2; }
Status sys_qiow_setmode(Channel chan, const TermChars* chr) { return 0x2; }
Status sys_cancel(Channel chan) { return 0x2; }
Status ptd_create(Channel* chan, const TermChars* chr, Ast hangup, int astprm,
                  void* range_start, void* range_end) { return 0x2; }
Status ptd_read(Channel chan, Ast ast, int astprm, void* buffer, int length) { return 0x2; }
Status ptd_write(Channel chan, Ast ast, int astprm, void* buffer, int length) { return 0x2; }
Status ptd_cancel(Channel chan) { return 0x2; }
Status ptd_delete(Channel chan) { return 0x2; }
Status sys_getdvi_devnam(Channel chan, char* buf, int buflen) { return 0x2; }
Status sys_qio_setmode_xon(Channel chan, Ast ast, int astprm) { return 0x2; }
Status sys_qio_writevblk(Channel chan, Iosb* iosb, const void* buf, int len, Ast ast,
                         int astprm) { return 0x2; }
Status lib_get_vm_page(int count, void** base) { return 0x2; }
Status lib_free_vm_page(int count, void* base) { return 0x2; }
Status lib_spawn(const char* input, const char* output, uint32_t flags,
                 const char* process_name, uint32_t* pid, Ast completion, int astprm,
                 const char* prompt) { return 0x2; }
Status sys_delprc(const uint32_t* pid) { return 0x2; }
Status lib_getjpi(int item, const uint32_t* pid, char* buf, int buflen, uint16_t* retlen) { return 0x2; }
Status lib_getjpi_privs(int item, uint64_t* mask) { return 0x2; }
Status sys_setprv(int enable, const uint64_t* mask, int permanent) { return 0x2; }
Status sys_trnlnm(uint32_t attributes, const char* table, const char* name, int acmode,
                  const ItemList* items) { return 0x2; }
Status lib_set_logical(const char* name, const char* value, const char* table) { return 0x2; }
Status lib_delete_logical(const char* name, const char* table) { return 0x2; }
Status sys_hiber() { return 0x2; }
Status sys_wake() { return 0x2; }
Status sys_schdwk(int64_t milliseconds) { return 0x2; }
Status sys_canwak() { return 0x2; }
int64_t clock_milliseconds() { return 0; }
Status sys_dclexh(ExitHandlerBlock* block) { return 0x2; }
void rtl_start(int argc, char** argv) {  }
Status lib_get_foreign(int* argc, const char* const** argv) { return 0x2; }
void rtl_exit(Status status) { std::_Exit(1); }
void rtl_printf(const char*, ...) {  }
void rtl_eprintf(const char*, ...) {  }
void rtl_perror(const char* name) {  }
int rtl_creat(const char* name) { return -1; }
int rtl_open(const char* name) { return -1; }
int rtl_read(int fd, void* buf, int len) { return -1; }
int rtl_write(int fd, const void* buf, int len) { return -1; }
int rtl_close(int fd) { return -1; }
const char* rtl_getenv(const char* name) { return nullptr; }

}  // namespace vorn
