// How long a path may be: the kernel's PATH_MAX for a whole path and NAME_MAX for one part, in
// bytes of the UTF-8 form.
#include <limits.h>

#include "platform/platform.h"

namespace quillon::platform {

static_assert(PATH_MAX <= LONGEST_PATH_BYTES, "the bound on every system's paths must hold this one's");

std::uint32_t longest_path() { return PATH_MAX - 1; }

bool path_fits(const char16_t* path) {
    // The terminator is counted: the whole path must leave room for it within PATH_MAX.
    const int path_bytes = path != nullptr ? utf16_to_utf8(path, -1, nullptr, 0) : 0;
    bool fits = path_bytes > 0 && path_bytes <= PATH_MAX;
    for (const char16_t* part = path; fits;) {
        const char16_t* end = part;
        while (*end != 0 && !is_path_separator(*end)) ++end;
        const auto length = static_cast<int>(end - part);
        fits = length == 0 || utf16_to_utf8(part, length, nullptr, 0) <= NAME_MAX;
        if (*end == 0) break;
        part = end + 1;
    }
    if (!fits) set_last_error(ERROR_FILENAME_EXCED_RANGE);
    return fits;
}

}  // namespace quillon::platform
