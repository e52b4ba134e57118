// Symbolic links kept as links on POSIX: reading a link's target, and making a link.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_internal.h"
#include "platform/utf8_strings.h"

namespace quillon::platform {

bool read_symbolic_link(const char16_t* path, std::u16string* target) {
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return false;
    char text[PATH_MAX];
    const ssize_t length = readlink(native.text, text, sizeof text);
    // EINVAL: no link there. A target that fills the buffer may have been cut: refused.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof text) {
        posix::set_last_error_from_errno();
        return false;
    }
    if (target != nullptr) *target = to_utf16(std::string_view(text, static_cast<std::size_t>(length)));
    return true;
}

bool make_symbolic_link(const char16_t* path, const std::u16string& target) {
    posix::NativePath native;
    if (!posix::to_native_path(path, &native)) return false;
    if (symlink(to_utf8(target).c_str(), native.text) != 0) {
        posix::set_last_error_from_errno();
        return false;
    }
    return true;
}

}  // namespace quillon::platform
