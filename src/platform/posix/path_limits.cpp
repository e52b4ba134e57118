// How long a path may be: the kernel's PATH_MAX for a whole path and NAME_MAX for one part, in
// bytes of the UTF-8 form.
#include <limits.h>

#include "platform/platform.h"

namespace quillon::platform {
namespace {

// The bytes the UTF-8 form of one UTF-16 unit takes: a surrogate pair's four bytes count two
// for each of its units, and an unpaired surrogate becomes U+FFFD (three bytes), as
// utf16_to_utf8 writes them.
int utf8_bytes(const char16_t* path, const char16_t* at) {
    constexpr char16_t ONE_BYTE_END = 0x80, TWO_BYTES_END = 0x800;
    constexpr char16_t HIGH_SURROGATE = 0xD800, LOW_SURROGATE = 0xDC00, SURROGATES_END = 0xE000;
    const char16_t unit = *at;
    if (unit < ONE_BYTE_END) return 1;
    if (unit < TWO_BYTES_END) return 2;
    if (unit >= HIGH_SURROGATE && unit < LOW_SURROGATE && at[1] >= LOW_SURROGATE && at[1] < SURROGATES_END) return 2;
    if (unit >= LOW_SURROGATE && unit < SURROGATES_END && at > path && at[-1] >= HIGH_SURROGATE &&
        at[-1] < LOW_SURROGATE) {
        return 2;
    }
    return 3;
}

}  // namespace

static_assert(PATH_MAX <= LONGEST_PATH_BYTES, "the bound on every system's paths must hold this one's");

std::uint32_t longest_path() { return PATH_MAX - 1; }

bool path_fits(const char16_t* path) {
    bool fits = path != nullptr;
    // One pass over the units, counting the whole path's bytes and the current part's.
    int path_bytes = 0, part_bytes = 0;
    for (const char16_t* at = path; fits && *at != 0; ++at) {
        const bool separator = is_path_separator(*at);
        const int bytes = separator ? 1 : utf8_bytes(path, at);
        part_bytes = separator ? 0 : part_bytes + bytes;
        path_bytes += bytes;
        // The terminator needs a byte of PATH_MAX too.
        fits = part_bytes <= NAME_MAX && path_bytes < PATH_MAX;
    }
    if (!fits) set_last_error(ERROR_FILENAME_EXCED_RANGE);
    return fits;
}

}  // namespace quillon::platform
