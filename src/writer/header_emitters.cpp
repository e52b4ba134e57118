// The writer's headers, each built in memory with a byte cursor and written in one call.
#include "writer/header_emitters.h"

#include <algorithm>
#include <array>

#include "zipformat/byte_cursor.h"

namespace quillon {
namespace {

// The largest header: a record with a full-length folder name and its longest extra field.
constexpr std::size_t HEADER_BUFFER_SIZE =
    std::max(records::local::FIXED_SIZE + MAX_LOCAL_EXTRA_LENGTH, records::central::FIXED_SIZE + MAX_CENTRAL_EXTRA_LENGTH) +
    NAME_BUFFER_SIZE;
using HeaderBuffer = std::array<std::uint8_t, HEADER_BUFFER_SIZE>;

// This writer writes archives of one disk, without comments.
constexpr std::uint16_t DISK_ZERO = 0;
constexpr std::uint16_t NO_COMMENT = 0;

std::uint16_t low_16(std::uint32_t value) { return static_cast<std::uint16_t>(value); }
std::uint16_t high_16(std::uint32_t value) { return static_cast<std::uint16_t>(value >> 16); }

std::uint32_t deliver(const HeaderBuffer& buffer, const ByteWriter& header, HeaderSink sink, void* context) {
    const auto count = static_cast<std::uint32_t>(header.position());
    if (!header.ok() || sink(context, buffer.data(), count) != count) return EMIT_SHORT_WRITE;
    return EMIT_OK;
}

}  // namespace

std::uint32_t emit_local_header(const EntryRecord& record, HeaderSink sink, void* context) {
    HeaderBuffer buffer;
    ByteWriter header(buffer.data(), buffer.size());
    header.uint32(records::local::SIGNATURE);
    header.uint16(record.version_needed);
    header.uint16(record.local_flags);
    header.uint16(record.method);
    header.uint16(low_16(record.dos_date_time));
    header.uint16(high_16(record.dos_date_time));
    header.uint32(record.crc32);
    header.uint32(record.compressed_size);
    header.uint32(record.uncompressed_size);
    header.uint16(low_16(record.name_length));
    header.uint16(record.local_extra_length);
    header.bytes(record.stored_name.data(), record.name_length);
    header.bytes(record.local_extra.data(), record.local_extra_length);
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
    header.uint32(record.compressed_size);
    header.uint32(record.uncompressed_size);
    header.uint16(low_16(record.name_length));
    header.uint16(record.central_extra_length);
    header.uint16(NO_COMMENT);
    header.uint16(DISK_ZERO);
    header.uint16(record.internal_attributes);
    header.uint32(record.external_attributes);
    header.uint32(record.local_header_offset);
    header.bytes(record.stored_name.data(), record.name_length);
    header.bytes(record.central_extra.data(), record.central_extra_length);
    return deliver(buffer, header, sink, context);
}

std::uint32_t emit_end_record(std::uint32_t record_count, std::uint32_t directory_size,
                              std::uint32_t directory_offset, HeaderSink sink, void* context) {
    HeaderBuffer buffer;
    ByteWriter header(buffer.data(), buffer.size());
    header.uint32(records::end::SIGNATURE);
    header.uint16(DISK_ZERO);
    header.uint16(DISK_ZERO);
    header.uint16(low_16(record_count));
    header.uint16(low_16(record_count));
    header.uint32(directory_size);
    header.uint32(directory_offset);
    header.uint16(NO_COMMENT);
    return deliver(buffer, header, sink, context);
}

}  // namespace quillon
