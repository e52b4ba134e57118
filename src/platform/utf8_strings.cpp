// Whole-string conversions over the platform's bounded ones.
#include "platform/utf8_strings.h"

#include "platform/platform.h"

namespace quillon::platform {

// Each conversion calls the bounded function twice on the same text, first with size 0 to learn
// the length needed, then into a string of exactly that length.
std::string to_utf8(std::u16string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int bytes = utf16_to_utf8(text.data(), length, nullptr, 0);
    if (bytes <= 0) return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    utf16_to_utf8(text.data(), length, result.data(), bytes);
    return result;
}

std::u16string to_utf16(std::string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int units = utf8_to_utf16(text.data(), length, nullptr, 0);
    if (units <= 0) return {};
    std::u16string result(static_cast<std::size_t>(units), u'\0');
    utf8_to_utf16(text.data(), length, result.data(), units);
    return result;
}

// A lone byte 80 becomes U+FFFD and comes back as EF BF BD, so the comparison fails. Empty text
// stays empty both ways and counts as valid.
bool is_valid_utf8(std::string_view text) { return to_utf8(to_utf16(text)) == text; }

}  // namespace quillon::platform
