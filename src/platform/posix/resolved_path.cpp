// Where a path leads once every link along it is followed.
#include <stdlib.h>

#include <cerrno>
#include <memory>

#include "platform/posix/posix_internal.h"

namespace quillon::platform {

// Has realpath follow the links, then converts its UTF-8 answer to UTF-16 in two passes, one to
// measure and one to write. Each part of the path must exist. The measured length counts the
// terminator, so "/a" gives 3 and pop_back leaves 2. The unique_ptr frees realpath's buffer on
// each return.
bool resolved_path(const char16_t* path, std::u16string* resolved) {
    posix::NativePath native;
    if (resolved == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!posix::to_native_path(path, &native)) return false;
    const std::unique_ptr<char, decltype(&free)> canonical(realpath(native.text, nullptr), &free);
    if (!canonical) {
        set_last_error(errno == ELOOP ? ERROR_CANT_RESOLVE_FILENAME
                                      : posix::error_from_errno(errno, ERROR_ACCESS_DENIED));
        return false;
    }
    const int length = utf8_to_utf16(canonical.get(), -1, nullptr, 0);
    if (length <= 0) return false;
    resolved->resize(static_cast<std::size_t>(length));
    utf8_to_utf16(canonical.get(), -1, resolved->data(), length);
    resolved->pop_back();  // the terminator
    return true;
}

}  // namespace quillon::platform
