// Help screen.
#include "keyboard/help.h"

namespace vorn {

void print_help() {}

}  // namespace vorn
