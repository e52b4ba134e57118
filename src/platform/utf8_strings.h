// Whole strings between UTF-16 and UTF-8, over utf16_to_utf8 and utf8_to_utf16.
#pragma once

#include <string>
#include <string_view>

namespace quillon::platform {

// Invalid input becomes U+FFFD, as the conversions do; both give the empty string for empty
// input or when the conversion fails.
std::string to_utf8(std::u16string_view text);
std::u16string to_utf16(std::string_view text);

// True when text is well-formed UTF-8 (no stray, truncated or overlong sequence, no surrogate,
// nothing past U+10FFFF): exactly when it survives the conversions unchanged.
bool is_valid_utf8(std::string_view text);

}  // namespace quillon::platform
