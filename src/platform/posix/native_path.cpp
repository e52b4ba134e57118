// Library paths in the system's form, and telling a missing file from a missing folder.
#include <algorithm>
#include <cstring>

#include "platform/posix/posix_internal.h"

namespace quillon::platform::posix {

bool to_native_path(const char16_t* path, NativePath* native) {
    if (path == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    const int size = utf16_to_utf8(path, -1, native->text, PATH_MAX);
    if (size == 0) {
        set_last_error(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::replace(native->text, native->text + size, '\\', '/');
    return true;
}

std::uint32_t missing_item_error(const NativePath& native) {
    if (native.text[0] == '\0') return ERROR_PATH_NOT_FOUND;  // as Windows answers for ""
    NativePath folder = native;
    char* const last_separator = std::strrchr(folder.text, '/');
    if (last_separator == nullptr) {
        std::strcpy(folder.text, ".");
    } else {
        last_separator[last_separator == folder.text ? 1 : 0] = '\0';  // keep "/" for the root
    }
    struct stat status;
    const bool folder_exists = stat(folder.text, &status) == 0 && S_ISDIR(status.st_mode);
    return folder_exists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace quillon::platform::posix
