// Names that are not ordinary files: POSIX reserves none (devices live in /dev, ":" is a letter).
#include "platform/platform.h"

namespace quillon::platform {

bool is_unsafe_path_component(const char16_t*, std::size_t) { return false; }

}  // namespace quillon::platform
