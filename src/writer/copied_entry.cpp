// Entries copied whole from another archive: their bytes from file to file, and their central
// records with the local header offset moved to the entry's new place.
#include <cstring>
#include <new>

#include "writer/archive_writer.h"
#include "zipformat/byte_cursor.h"
#include "zipformat/extra_fields.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

void put_le(std::uint8_t* at, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Writes offset into the central record: into its 32-bit field, or, when that holds the ZIP64
// sentinel, into its ZIP64 extra field, after the sizes that precede it there. The new offset
// never lies further than the old one, so it fits wherever that one was. False when the record
// is too short or lacks the field it names.
bool move_local_header_offset(std::vector<std::uint8_t>& record, std::uint64_t offset) {
    namespace central = records::central;
    if (record.size() < central::FIXED_SIZE) return false;
    ByteReader fields(record.data(), record.size());
    fields.skip(central::COMPRESSED_SIZE_AT);
    const std::uint32_t compressed = fields.uint32();
    const std::uint32_t uncompressed = fields.uint32();
    const std::uint16_t name_length = fields.uint16();
    const std::uint16_t extra_length = fields.uint16();
    fields.skip(central::LOCAL_HEADER_OFFSET_AT - central::COMMENT_LENGTH_AT);
    const std::uint32_t stored_offset = fields.uint32();
    if (!fields.ok()) return false;
    if (stored_offset != records::zip64::SIZE_SENTINEL) {
        put_le(record.data() + central::LOCAL_HEADER_OFFSET_AT, offset, sizeof stored_offset);
        return true;
    }
    const std::size_t extra_start = central::FIXED_SIZE + name_length;
    if (extra_start + extra_length > record.size()) return false;
    ExtraFieldWalk walk(record.data() + extra_start, extra_length);
    ExtraField field;
    while (walk.next(&field)) {
        if (!field.whole()) return false;
        if (field.tag == records::zip64_extra::TAG) {
            const auto data = static_cast<std::size_t>(field.data - record.data());
            std::size_t place = data;
            if (uncompressed == records::zip64::SIZE_SENTINEL) place += records::zip64_extra::SIZE_FIELD;
            if (compressed == records::zip64::SIZE_SENTINEL) place += records::zip64_extra::SIZE_FIELD;
            if (place + records::zip64_extra::SIZE_FIELD > data + field.size) return false;
            put_le(record.data() + place, offset, records::zip64_extra::SIZE_FIELD);
            return true;
        }
    }
    return false;
}

}  // namespace

ResultCode ArchiveWriter::append_copied(platform::FileHandle from, std::uint64_t position, std::uint64_t length,
                                        std::vector<std::uint8_t> central_record) {
    if (sticky_error_ != RC_OK) return RC_EARLIER_FAILURE;
    if (closed_) return RC_CLOSED;
    if (!move_local_header_offset(central_record, bytes_written_)) return RC_BAD_ENTRY;
    try {
        copied_records_.push_back(std::move(central_record));
    } catch (const std::bad_alloc&) {
        return RC_WRITE_FAILED;
    }
    return append_bytes(from, position, length);
}

ResultCode ArchiveWriter::append_bytes(platform::FileHandle from, std::uint64_t position, std::uint64_t length) {
    if (sticky_error_ != RC_OK) return RC_EARLIER_FAILURE;
    if (closed_) return RC_CLOSED;
    if (!flush_output() ||
        (length > 0 && !platform::copy_file_bytes(from, position, output_, output_position_, length))) {
        handle_position_ = UINT64_MAX;
        note_output_failure();
        if (sticky_error_ == RC_OK) sticky_error_ = RC_WRITE_FAILED;
        return RC_WRITE_FAILED;
    }
    handle_position_ = UINT64_MAX;
    output_position_ += length;
    bytes_written_ += length;
    return RC_OK;
}

}  // namespace quillon
