// Reading the ZIP64 extended information extra field.
#include "reader/zip64_fields.h"

#include "zipformat/byte_cursor.h"
#include "zipformat/extra_fields.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

bool is_sentinel(std::uint64_t value) { return value == records::zip64::SIZE_SENTINEL; }

}  // namespace

// Meaningful only before apply_zip64_field runs: a 64-bit size that is exactly 0xFFFFFFFF would
// still look like a sentinel afterwards.
bool needs_zip64(const Zip64Fields& fields) {
    return is_sentinel(fields.uncompressed_size) || is_sentinel(fields.compressed_size) ||
           is_sentinel(fields.local_header_offset) || fields.disk_start == records::zip64::COUNT_SENTINEL;
}

ReaderStatus apply_zip64_field(const std::uint8_t* extra, std::size_t length, Zip64Header header, Zip64Fields* fields) {
    ExtraFieldWalk walk(extra, length);
    ExtraField field;
    while (walk.next(&field)) {
        if (field.tag != records::zip64_extra::TAG) continue;
        // A field cut by the end of the extra field holds what is there.
        ByteReader data(field.data, field.present);
        // Both choices are made before any read, because the reads below overwrite the values they
        // test.
        bool wants_uncompressed = is_sentinel(fields->uncompressed_size);
        bool wants_compressed = is_sentinel(fields->compressed_size);
        // A local field too short for both sizes falls back to supplying just the sentinel ones.
        if (header == Zip64Header::Local && (wants_uncompressed || wants_compressed) &&
            data.remaining() >= records::zip64_extra::LOCAL_DATA_SIZE) {
            wants_uncompressed = wants_compressed = true;
        }
        // Values are packed without gaps: with sizes 100 and 0xFFFFFFFF in a central header, the
        // first eight bytes are the compressed size.
        if (wants_uncompressed) fields->uncompressed_size = data.uint64();
        if (wants_compressed) fields->compressed_size = data.uint64();
        if (is_sentinel(fields->local_header_offset)) fields->local_header_offset = data.uint64();
        if (fields->disk_start == records::zip64::COUNT_SENTINEL) fields->disk_start = data.uint32();
        // Checked once after all reads, so on STATUS_BAD_ARCHIVE some of *fields may already be
        // replaced.
        return data.ok() ? STATUS_OK : STATUS_BAD_ARCHIVE;
    }
    return STATUS_OK;
}

}  // namespace quillon
