// Writing below a destination without following links out of it: Windows refuses every reparse
// point (symbolic link, junction, mount point) on the way, as where it leads is not ours to
// judge.
#include <string>

#include "platform/win32/kernel32.h"

namespace quillon::platform {
bool is_link(const char16_t* path) {
    const std::uint32_t attributes = file_attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool folders_stay_inside(const char16_t* base, const char16_t* path) {
    if (base == nullptr || path == nullptr) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::u16string prefix = base;
    for (const char16_t* part = path; *part != 0;) {
        const char16_t* end = part;
        while (*end != 0 && !is_path_separator(*end)) ++end;
        if (end != part) {
            if (!prefix.empty() && !is_path_separator(prefix.back())) prefix += u'\\';
            prefix.append(part, end);
            const std::uint32_t attributes = file_attributes(prefix.c_str());
            // What does not exist yet is made inside the folder before it, checked already.
            if (attributes == INVALID_FILE_ATTRIBUTES) return true;
            if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                set_last_error(ERROR_CANT_ACCESS_FILE);
                return false;
            }
        }
        part = *end == 0 ? end : end + 1;
    }
    return true;
}

}  // namespace quillon::platform
