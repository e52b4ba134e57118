// The values a header's ZIP64 extended information extra field holds in place of its classic
// fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reader/reader_status.h"

namespace quillon {

// A header's sizes, local header offset and disk number start, widened from its classic fields.
struct Zip64Fields {
    std::uint64_t uncompressed_size = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint32_t disk_start = 0;
};

// Whether a value that came from a classic field is the sentinel that sends a reader to the
// ZIP64 field.
bool needs_zip64(const Zip64Fields& fields);

// Which header the extra field belongs to. A local header's ZIP64 field holds both sizes once it
// holds one; a central header's holds exactly the values whose classic field is the sentinel.
enum class Zip64Header { Local, Central };

// Replaces each value of *fields whose classic field holds the sentinel (0xFFFFFFFF, 0xFFFF for
// the disk) by the next value of the first ZIP64 extended information field in extra, in the
// field's order: uncompressed size, compressed size, local header offset, disk number start.
// Without such a field the classic values stand. STATUS_OK; STATUS_BAD_ARCHIVE when the field's
// data end before a value it must hold.
ReaderStatus apply_zip64_field(const std::uint8_t* extra, std::size_t length, Zip64Header header, Zip64Fields* fields);

}  // namespace quillon
