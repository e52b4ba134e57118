// How long a path may be: the kernel's PATH_MAX for a whole path and NAME_MAX for one part, in
// bytes of the UTF-8 form.
#include <limits.h>

#include "platform/platform.h"

namespace quillon::platform {

static_assert(PATH_MAX <= LONGEST_PATH_BYTES, "the bound on every system's paths must hold this one's");

std::uint32_t longest_path() { return PATH_MAX - 1; }

bool path_fits(const char16_t* path) {
    bool fits = path != nullptr;
    // One pass over the parts, each counted in the bytes of the UTF-8 form that
    // utf16_to_utf8 writes (an unpaired surrogate becomes U+FFFD).
    std::size_t path_bytes = 0;
    for (const char16_t* part = path; fits;) {
        const char16_t* end = part;
        while (*end != 0 && !is_path_separator(*end)) ++end;
        const int part_bytes = end == part ? 0 : utf16_to_utf8(part, static_cast<int>(end - part), nullptr, 0);
        path_bytes += static_cast<std::size_t>(part_bytes) + (*end != 0 ? 1 : 0);
        // The terminator needs a byte of PATH_MAX too.
        fits = part_bytes <= NAME_MAX && path_bytes < PATH_MAX;
        if (*end == 0) break;
        part = end + 1;
    }
    if (!fits) set_last_error(ERROR_FILENAME_EXCED_RANGE);
    return fits;
}

}  // namespace quillon::platform
