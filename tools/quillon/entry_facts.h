// How list and test put an entry's method, attributes and times into words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quillon/quillon.hpp"

namespace quillon::cli {

// "stored", "deflated", the name of another common method ("bzip2", "LZMA", "AES", ...), or
// "method N".
std::string method_text(std::uint32_t method);

// The entry's attributes as seven letters, "-" where a bit is clear: d(irectory), r(ead-only),
// h(idden), s(ystem), a(rchive), x (executable), e(ncrypted).
std::string attribute_letters(const Quillon::Entry& entry);

// A time as "2024-05-17 13:45:58" (UTC), or the empty string when there is none. separator
// and suffix make the ISO form: "2024-05-17T13:45:58Z".
std::string utc_time_text(const std::optional<std::int64_t>& seconds, char separator = ' ', const char* suffix = "");

}  // namespace quillon::cli
