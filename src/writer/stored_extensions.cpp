// The list of already-compressed kinds, whose data deflate would only make larger.
#include "writer/stored_extensions.h"

#include <algorithm>
#include <array>

namespace quillon {
namespace {

// Judges by the name alone, never the data: the text from the last dot on, dot included, is
// compared with this list.
constexpr std::array<std::u16string_view, 8> STORED_EXTENSIONS = {
    u".Z", u".zip", u".zoo", u".arc", u".lzh", u".arj", u".gz", u".tgz",
};

char16_t ascii_lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Passing both ends makes unequal lengths differ, so ".gzip" does not match ".gz".
bool equal_ignoring_ascii_case(std::u16string_view a, std::u16string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char16_t x, char16_t y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

bool is_stored_extension(std::u16string_view name) {
    // "a.tar.gz" yields ".gz"; "v1.zip/readme" yields ".zip/readme", which matches nothing.
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string_view::npos) return false;
    const std::u16string_view ending = name.substr(dot);
    return std::any_of(STORED_EXTENSIONS.begin(), STORED_EXTENSIONS.end(),
                       [ending](std::u16string_view stored) { return equal_ignoring_ascii_case(ending, stored); });
}

}  // namespace quillon
