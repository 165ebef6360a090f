// Switching and creating processes.
#include "processes/switch.h"

namespace vorn {

char image[80] = "";

Status mov_to(char, int, const char*, int) { return 0; }
const char* get_image(uint32_t) { return image; }

}  // namespace vorn
