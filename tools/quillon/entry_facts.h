// What list and test show of an entry beyond its EntryInfo: method, flags, CRC-32 and the
// execute permission, from the central directory record under the reader's cursor.
#pragma once

#include <cstdint>
#include <string>

#include "api/archive_handle.h"
#include "reader/entry_info.h"

namespace quillon::cli {

struct EntryFacts {
    std::uint32_t method = 0;
    std::uint32_t crc32 = 0;
    bool encrypted = false;
    bool executable = false;  // the Unix owner-execute bit of the external attributes
};

// The facts of the entry that get_entry_info last described on handle. Call it right after a
// successful get_entry_info for that entry, while the cursor still stands on its record.
EntryFacts current_entry_facts(ArchiveHandle* handle);

// "stored", "deflated", or "method N".
std::string method_name(std::uint32_t method);

// The entry's attributes as six letters, "-" where a bit is clear: d(irectory), r(ead-only),
// h(idden), s(ystem), a(rchive), x (executable).
std::string attribute_letters(const EntryInfo& info, const EntryFacts& facts);

// The write time as "2024-05-17 13:45:58" (UTC), or the empty string when the entry has none.
// separator and suffix make the ISO form: "2024-05-17T13:45:58Z".
std::string utc_time_text(const platform::FileTime& time, char separator = ' ', const char* suffix = "");

}  // namespace quillon::cli
