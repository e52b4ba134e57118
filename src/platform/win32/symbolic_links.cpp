// Symbolic links kept as links: not on Windows, where making one needs a privilege most users
// lack; link entries unpack there as files holding their target, and links pack as before.
#include "platform/platform.h"

namespace quillon::platform {

bool read_symbolic_link(const char16_t*, std::u16string*) {
    set_last_error(ERROR_NOT_SUPPORTED);
    return false;
}

bool make_symbolic_link(const char16_t*, const std::u16string&) {
    set_last_error(ERROR_NOT_SUPPORTED);
    return false;
}

}  // namespace quillon::platform
