// The execute permission of extracted files: Windows decides by name, so there is nothing to set.
#include "platform/platform.h"

namespace quillon::platform {

bool set_executable(const char16_t*) { return true; }

}  // namespace quillon::platform
