// The writer's headers, each built in memory with a byte cursor and written in one call.
#include "writer/header_emitters.h"

#include <algorithm>
#include <array>

#include "zipformat/byte_cursor.h"

namespace quillon {
namespace {

// The largest header: a record with a full-length folder name and its longest extra fields.
constexpr std::size_t HEADER_BUFFER_SIZE =
    std::max(records::local::FIXED_SIZE + LOCAL_ZIP64_SIZE + MAX_LOCAL_EXTRA_LENGTH,
             records::central::FIXED_SIZE + MAX_CENTRAL_ZIP64_SIZE + MAX_CENTRAL_EXTRA_LENGTH) +
    NAME_BUFFER_SIZE;
using HeaderBuffer = std::array<std::uint8_t, HEADER_BUFFER_SIZE>;

// This writer writes archives of one disk, without entry comments.
constexpr std::uint16_t DISK_ZERO = 0;
constexpr std::uint32_t DISK_ZERO_32 = 0;
constexpr std::uint32_t ONE_DISK = 1;
constexpr std::uint16_t NO_COMMENT = 0;

// With high_16 it splits the packed MS-DOS date and time: the low half, the time, goes out first
// and the date second, as ZIP orders them. It also narrows lengths, which must therefore stay
// within 65,535 to be written unchanged.
std::uint16_t low_16(std::uint32_t value) { return static_cast<std::uint16_t>(value); }
std::uint16_t high_16(std::uint32_t value) { return static_cast<std::uint16_t>(value >> 16); }

// A size or offset as its 32-bit field holds it: the value, or the sentinel when it does not fit.
std::uint32_t classic_or_sentinel(std::uint64_t value) {
    // For example, 5,000,000,000 does not fit 32 bits and becomes the sentinel, which sends a
    // reader to the ZIP64 data for the real value.
    return fits_classic(value) ? static_cast<std::uint32_t>(value) : records::zip64::SIZE_SENTINEL;
}

// Last step of every emitter: hands the sink exactly the bytes the cursor has written, so the
// unused rest of the buffer, which is never initialised, does not leave the program.
std::uint32_t deliver(const HeaderBuffer& buffer, const ByteWriter& header, HeaderSink sink, void* context) {
    const auto count = static_cast<std::uint32_t>(header.position());
    // ok() is tested first, so a header that did not fit the buffer never reaches the sink, not
    // even in part; the caller sees the same result as for a short write.
    if (!header.ok() || sink(context, buffer.data(), count) != count) return EMIT_SHORT_WRITE;
    return EMIT_OK;
}

}  // namespace

bool needs_zip64_end(const DirectoryExtent& directory) {
    // The sum has a test of its own because both parts can fit while the end does not: offset
    // 4,000,000,000 and size 500,000,000 end at 4,500,000,000. Exactly 65,535 records do not ask
    // for ZIP64, 65,536 do.
    return directory.record_count > records::zip64::COUNT_SENTINEL || !fits_classic(directory.offset) ||
           !fits_classic(directory.size) || !fits_classic(directory.offset + directory.size);
}

// Shares needs_zip64_end with emit_end_records, so the size foretold and the bytes written follow
// the same decision. A 5-byte comment gives 27 bytes, or 103 with the ZIP64 records.
std::uint32_t end_records_size(const DirectoryExtent& directory, std::string_view comment) {
    const std::uint32_t zip64 =
        needs_zip64_end(directory) ? records::zip64_end::FIXED_SIZE + records::zip64_locator::FIXED_SIZE : 0;
    return zip64 + records::end::FIXED_SIZE + static_cast<std::uint32_t>(comment.size());
}

std::uint32_t emit_local_header(const EntryRecord& record, HeaderSink sink, void* context) {
    HeaderBuffer buffer;
    ByteWriter header(buffer.data(), buffer.size());
    const bool zip64 = record.local_zip64;
    header.uint32(records::local::SIGNATURE);
    header.uint16(record.version_needed);
    header.uint16(record.local_flags);
    header.uint16(record.method);
    header.uint16(low_16(record.dos_date_time));
    header.uint16(high_16(record.dos_date_time));
    header.uint32(record.crc32);
    // When local_zip64 is set both sizes become sentinels, however small they are, because the
    // local ZIP64 field holds both. Without it the values are simply narrowed, so local_zip64 has
    // to be decided before this call for sizes beyond 32 bits.
    header.uint32(zip64 ? records::zip64::SIZE_SENTINEL : static_cast<std::uint32_t>(record.compressed_size));
    header.uint32(zip64 ? records::zip64::SIZE_SENTINEL : static_cast<std::uint32_t>(record.uncompressed_size));
    header.uint16(low_16(record.name_length));
    // Must equal the bytes written after the name, since readers add this length to find where the
    // entry's data start.
    header.uint16(low_16(local_zip64_size(record) + record.local_extra_length));
    header.bytes(record.stored_name.data(), record.name_length);
    if (zip64) {
        header.uint16(records::zip64_extra::TAG);
        header.uint16(records::zip64_extra::LOCAL_DATA_SIZE);
        // Uncompressed size first, the reverse of the 32-bit fields above and of the data
        // descriptor.
        header.uint64(record.uncompressed_size);
        header.uint64(record.compressed_size);
    }
    header.bytes(record.local_extra.data(), record.local_extra_length);
    return deliver(buffer, header, sink, context);
}

std::uint32_t data_descriptor_size(const EntryRecord& record) {
    // Counts the signature too: 4 + 4 + 8 + 8 = 24 bytes with 8-byte sizes, 4 + 4 + 4 + 4 = 16
    // without.
    return record.local_zip64 ? records::zip64::DESCRIPTOR_SIZE : records::descriptor::FIXED_SIZE;
}

std::uint32_t emit_data_descriptor(const EntryRecord& record, HeaderSink sink, void* context) {
    HeaderBuffer buffer;
    ByteWriter header(buffer.data(), buffer.size());
    header.uint32(records::descriptor::SIGNATURE);
    header.uint32(record.crc32);
    // The width follows the flag and not the sizes themselves, because a descriptor does not state
    // its own width; it has to agree with the local header already written.
    if (record.local_zip64) {
        header.uint64(record.compressed_size);
        header.uint64(record.uncompressed_size);
    } else {
        header.uint32(static_cast<std::uint32_t>(record.compressed_size));
        header.uint32(static_cast<std::uint32_t>(record.uncompressed_size));
    }
    return deliver(buffer, header, sink, context);
}

std::uint32_t emit_central_record(const EntryRecord& record, HeaderSink sink, void* context) {
    HeaderBuffer buffer;
    ByteWriter header(buffer.data(), buffer.size());
    header.uint32(records::central::SIGNATURE);
    header.uint16(record.version_made_by);
    header.uint16(record.version_needed);
    header.uint16(record.flags);
    header.uint16(record.method);
    header.uint16(low_16(record.dos_date_time));
    header.uint16(high_16(record.dos_date_time));
    header.uint32(record.crc32);
    // Unlike in the local header, each value is judged alone here, so one may be a sentinel while
    // the others stay literal.
    header.uint32(classic_or_sentinel(record.compressed_size));
    header.uint32(classic_or_sentinel(record.uncompressed_size));
    header.uint16(low_16(record.name_length));
    header.uint16(low_16(central_zip64_size(record) + record.central_extra_length));
    header.uint16(NO_COMMENT);
    header.uint16(DISK_ZERO);
    header.uint16(record.internal_attributes);
    header.uint32(record.external_attributes);
    header.uint32(classic_or_sentinel(record.local_header_offset));
    header.bytes(record.stored_name.data(), record.name_length);
    // The count must agree with the three tests below, as it sets the field's data size. With an
    // uncompressed size of 5,000,000,000 and the other two values small, it is 1: the field
    // announces 8 bytes and holds just that size.
    if (const std::uint32_t values = central_zip64_values(record); values != 0) {
        header.uint16(records::zip64_extra::TAG);
        header.uint16(low_16(values * records::zip64_extra::SIZE_FIELD));
        // The values carry no labels. A reader knows which are present from the sentinels above
        // and takes them in this fixed order, so the lines cannot be swapped.
        if (!fits_classic(record.uncompressed_size)) header.uint64(record.uncompressed_size);
        if (!fits_classic(record.compressed_size)) header.uint64(record.compressed_size);
        if (!fits_classic(record.local_header_offset)) header.uint64(record.local_header_offset);
    }
    header.bytes(record.central_extra.data(), record.central_extra_length);
    return deliver(buffer, header, sink, context);
}

std::uint32_t emit_end_records(const DirectoryExtent& directory, HeaderSink sink, void* context,
                               std::string_view comment) {
    HeaderBuffer buffer;
    ByteWriter header(buffer.data(), buffer.size());
    if (needs_zip64_end(directory)) {
        // The ZIP64 end record starts where the directory stops; the locator below repeats this
        // position so that a reader coming from the end of the file can find it.
        const std::uint64_t zip64_end_offset = directory.offset + directory.size;
        header.uint32(records::zip64_end::SIGNATURE);
        // The record's size field leaves out the signature and itself: 56 - 12 = 44.
        header.uint64(records::zip64_end::FIXED_SIZE - records::zip64_end::RECORD_SIZE_COUNTED_FROM);
        header.uint16(VERSION_MADE_BY);
        header.uint16(records::zip64::VERSION_NEEDED);
        header.uint32(DISK_ZERO_32);
        header.uint32(DISK_ZERO_32);
        header.uint64(directory.record_count);
        // Written twice, as the records on this disk and the records in all, which are equal in a
        // one-disk archive.
        header.uint64(directory.record_count);
        header.uint64(directory.size);
        header.uint64(directory.offset);

        header.uint32(records::zip64_locator::SIGNATURE);
        header.uint32(DISK_ZERO_32);
        header.uint64(zip64_end_offset);
        header.uint32(ONE_DISK);
    }
    // 65,535 records are written as they are; 70,000 are capped to 65,535, and the true count
    // stands in the ZIP64 end record.
    const std::uint16_t count = directory.record_count > records::zip64::COUNT_SENTINEL
                                    ? records::zip64::COUNT_SENTINEL
                                    : static_cast<std::uint16_t>(directory.record_count);
    header.uint32(records::end::SIGNATURE);
    header.uint16(DISK_ZERO);
    header.uint16(DISK_ZERO);
    header.uint16(count);
    header.uint16(count);
    header.uint32(classic_or_sentinel(directory.size));
    header.uint32(classic_or_sentinel(directory.offset));
    header.uint16(low_16(static_cast<std::uint32_t>(comment.size())));
    // The records must be out before the comment, which follows them in the file; after a short
    // write the comment is not attempted.
    if (deliver(buffer, header, sink, context) != EMIT_OK) return EMIT_SHORT_WRITE;
    if (comment.empty()) return EMIT_OK;
    const auto length = static_cast<std::uint32_t>(comment.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(comment.data());
    // Sent straight from the caller's memory, since HEADER_BUFFER_SIZE reserves no room for a
    // comment.
    return sink(context, bytes, length) == length ? EMIT_OK : EMIT_SHORT_WRITE;
}

}  // namespace quillon
