// Bounded joining of UTF-16 texts into a fixed buffer.
#include <string>

#include "platform/platform.h"

namespace quillon::platform {

// Joins the parts in order into output and fails rather than cut a text short. Once output is
// known to be usable, a null part or a lack of room leaves it an empty string, not a half-joined
// one.
bool join_text(char16_t* output, std::size_t capacity, const char16_t* const* parts, std::size_t part_count) {
    if (output == nullptr || capacity == 0 || (parts == nullptr && part_count != 0)) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::size_t used = 0;
    for (std::size_t index = 0; index < part_count; ++index) {
        if (parts[index] == nullptr) {
            output[0] = u'\0';
            set_last_error(ERROR_INVALID_PARAMETER);
            return false;
        }
        const std::size_t length = std::char_traits<char16_t>::length(parts[index]);
        // used stays below capacity, so the subtraction cannot wrap. With capacity 8 and used 5, a
        // part of 2 units fits and one of 3 is refused.
        if (length >= capacity - used) {  // the terminator needs one unit more
            output[0] = u'\0';
            set_last_error(ERROR_INSUFFICIENT_BUFFER);
            return false;
        }
        std::char_traits<char16_t>::copy(output + used, parts[index], length);
        used += length;
    }
    output[used] = u'\0';
    return true;
}

}  // namespace quillon::platform
