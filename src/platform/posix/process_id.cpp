// The calling process's identifier.
#include <unistd.h>

#include "platform/platform.h"

namespace quillon::platform {

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace quillon::platform
