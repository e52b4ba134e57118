// How list and test put an entry's method, attributes and time into words.
#pragma once

#include <cstdint>
#include <string>

#include "reader/entry_info.h"

namespace quillon::cli {

// "stored", "deflated", the name of another common method ("bzip2", "LZMA", "AES", ...), or
// "method N".
std::string method_text(std::uint32_t method);

// The entry's attributes as six letters, "-" where a bit is clear: d(irectory), r(ead-only),
// h(idden), s(ystem), a(rchive), x (executable).
std::string attribute_letters(const EntryInfo& info);

// The write time as "2024-05-17 13:45:58" (UTC), or the empty string when the entry has none.
// separator and suffix make the ISO form: "2024-05-17T13:45:58Z".
std::string utc_time_text(const platform::FileTime& time, char separator = ' ', const char* suffix = "");

}  // namespace quillon::cli
