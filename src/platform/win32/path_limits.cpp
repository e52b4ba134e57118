// How long a path may be: MAX_PATH units, as the "\\?\" prefix that would lift it is not used.
#include <string>

#include "platform/platform.h"

namespace quillon::platform {

std::uint32_t longest_path() { return MAX_PATH - 1; }

bool path_fits(const char16_t* path) {
    if (path != nullptr && std::char_traits<char16_t>::length(path) < MAX_PATH) return true;
    set_last_error(ERROR_FILENAME_EXCED_RANGE);
    return false;
}

}  // namespace quillon::platform
