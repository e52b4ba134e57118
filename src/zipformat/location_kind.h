// Location kinds: what a location argument of the writer or the reader is.
#pragma once

#include <cstdint>

namespace quillon {

enum class LocationKind : std::int32_t {
    FileHandle = 1,   // an open file handle
    FileName = 2,     // a zero-terminated UTF-16 path (the only kind the facades pass for data)
    MemoryBlock = 3,  // a block of memory of a given length
    None = 4,         // no location: a folder entry, which has no data
};

}  // namespace quillon
