// Broadcast interception: not built yet, so a message is left unread.
#include "broadcast/broadcast.h"

namespace vorn {

void broadcast_handler(int) {}

}  // namespace vorn
