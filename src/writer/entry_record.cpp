// Filling an entry's record before its data are written, and completing it afterwards.
#include "writer/entry_record.h"

#include <algorithm>

#include "zipformat/byte_cursor.h"

namespace quillon {
namespace {

constexpr std::uint8_t ALL_TIMES =
    records::timestamp::HAS_MODIFY | records::timestamp::HAS_ACCESS | records::timestamp::HAS_CREATE;
// Names are stored in UTF-8, which matches ASCII below this byte value.
constexpr unsigned char FIRST_NON_ASCII = 0x80;
constexpr std::uint32_t UNKNOWN_SIZE = 0xFFFFFFFF;

// The extended timestamp field carries the low 32 bits of each time.
std::uint32_t low_32(std::int64_t seconds) { return static_cast<std::uint32_t>(seconds); }

bool has_non_ascii(const char* name, std::uint32_t length) {
    return std::any_of(name, name + length,
                       [](char c) { return static_cast<unsigned char>(c) >= FIRST_NON_ASCII; });
}

// Local form: all three times. Central form: the same flags byte (it still names all three),
// the modification time only.
void build_timestamp_fields(const EntryTimes& times, EntryRecord& record) {
    ByteWriter local(record.local_extra.data(), record.local_extra.size());
    local.uint16(records::timestamp::TAG);
    local.uint16(records::timestamp::LOCAL_DATA_SIZE);
    local.uint8(ALL_TIMES);
    local.uint32(low_32(times.modify_time));
    local.uint32(low_32(times.access_time));
    local.uint32(low_32(times.create_time));

    ByteWriter central(record.central_extra.data(), record.central_extra.size());
    central.uint16(records::timestamp::TAG);
    central.uint16(records::timestamp::CENTRAL_DATA_SIZE);
    central.uint8(ALL_TIMES);
    central.uint32(low_32(times.modify_time));
}

}  // namespace

EntryRecord start_record(const EntryStart& start) {
    EntryRecord record;
    record.flags = records::FLAG_DATA_DESCRIPTOR;
    if (has_non_ascii(start.name, start.name_length)) record.flags |= records::FLAG_UTF8;
    record.local_flags = record.flags;
    record.method = start.method;
    record.dos_date_time = start.times.dos_date_time;
    const bool size_known = start.source_size >= 0;
    const std::uint32_t size = size_known ? static_cast<std::uint32_t>(start.source_size) : UNKNOWN_SIZE;
    record.compressed_size = start.method == records::METHOD_STORED && size_known ? size : 0;
    record.uncompressed_size = size;
    record.name_length = start.name_length;
    std::copy_n(start.name, start.name_length, record.stored_name.begin());
    record.external_attributes = start.external_attributes;
    record.local_header_offset = start.local_header_offset;
    build_timestamp_fields(start.times, record);
    return record;
}

void complete_record(EntryRecord& record, std::uint32_t crc32, std::uint32_t compressed_size,
                     std::uint32_t uncompressed_size) {
    record.crc32 = crc32;
    record.compressed_size = compressed_size;
    record.uncompressed_size = uncompressed_size;
    record.flags &= static_cast<std::uint16_t>(~records::FLAG_DATA_DESCRIPTOR);
    record.local_flags = record.flags;
}

}  // namespace quillon
