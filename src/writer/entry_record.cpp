// Filling an entry's record before its data are written, and completing it afterwards.
#include "writer/entry_record.h"

#include <algorithm>
#include <limits>

#include "deflate/compressor.h"
#include "zipformat/byte_cursor.h"

namespace quillon {
namespace {

// Names are stored in UTF-8, which matches ASCII below this byte value.
constexpr unsigned char FIRST_NON_ASCII = 0x80;
// One past MAX_CLASSIC_VALUE, so fits_classic refuses it: until complete_record replaces it,
// central_zip64_values counts an unknown size as one that needs ZIP64.
constexpr std::uint32_t UNKNOWN_SIZE = 0xFFFFFFFF;

// The extended timestamp field holds signed 32-bit seconds: 1901-12-13 20:45:52 to
// 2038-01-19 03:14:07 UTC.
bool fits_timestamp(std::int64_t seconds) {
    return seconds >= std::numeric_limits<std::int32_t>::min() && seconds <= std::numeric_limits<std::int32_t>::max();
}

// The cast matters where char is signed: there the byte 0xC3 reads as -61 and would pass for
// ASCII. An empty name gives false.
bool has_non_ascii(const char* name, std::uint32_t length) {
    return std::any_of(name, name + length, [](char c) { return static_cast<unsigned char>(c) >= FIRST_NON_ASCII; });
}

// Local form: the times that the field can hold, in the order modification, access, creation,
// each announced by its flag. Central form: the same flags byte, the modification time only;
// left out when the modification time does not fit, as it would hold nothing. Readers fall back
// on the MS-DOS fields for every time left out.
void build_timestamp_fields(const EntryTimes& times, EntryRecord& record) {
    struct Slot {
        std::uint8_t flag;
        std::int64_t seconds;
    };
    const Slot slots[] = {{records::timestamp::HAS_MODIFY, times.modify_time},
                          {records::timestamp::HAS_ACCESS, times.access_time},
                          {records::timestamp::HAS_CREATE, times.create_time}};
    // The field states its length and flags ahead of the times, so a first pass settles both and a
    // second writes. With all three times the data take 1 + 3 * 4 = 13 bytes; with one left out,
    // 9.
    std::uint8_t flags = 0;
    std::uint16_t data_size = records::timestamp::FLAGS_SIZE;
    for (const Slot& slot : slots) {
        if (!fits_timestamp(slot.seconds)) continue;
        flags |= slot.flag;
        data_size += records::timestamp::TIME_SIZE;
    }
    if (flags == 0) return;

    ByteWriter local(record.local_extra.data(), record.local_extra.size());
    local.uint16(records::timestamp::TAG);
    local.uint16(data_size);
    local.uint8(flags);
    for (const Slot& slot : slots) {
        // The cast keeps the two's complement bits, so a time before 1970 survives: -1 is written
        // as 0xFFFFFFFF.
        if ((flags & slot.flag) != 0) local.uint32(static_cast<std::uint32_t>(slot.seconds));
    }
    record.local_extra_length = static_cast<std::uint16_t>(local.position());
    // The local field stays even so, as it may still hold the access or creation time.
    if ((flags & records::timestamp::HAS_MODIFY) == 0) return;

    ByteWriter central(record.central_extra.data(), record.central_extra.size());
    central.uint16(records::timestamp::TAG);
    central.uint16(records::timestamp::CENTRAL_DATA_SIZE);
    central.uint8(flags);
    central.uint32(static_cast<std::uint32_t>(times.modify_time));
    record.central_extra_length = static_cast<std::uint16_t>(central.position());
}

// Writes behind the bytes central_extra already has in use, at offset 0 when there is no timestamp
// field. It has to run after build_timestamp_fields, which writes from the start of the array and
// sets the length outright.
void append_writer_mark(int level, EntryRecord& record) {
    ByteWriter mark(record.central_extra.data() + record.central_extra_length,
                    record.central_extra.size() - record.central_extra_length);
    mark.uint16(records::writer_mark::TAG);
    mark.uint16(records::writer_mark::DATA_SIZE);
    mark.uint8(OUTPUT_GENERATION);
    mark.uint8(static_cast<std::uint8_t>(level));
    record.central_extra_length = static_cast<std::uint16_t>(record.central_extra_length + mark.position());
}

}  // namespace

EntryRecord start_record(const EntryStart& start) {
    EntryRecord record;
    record.flags = records::FLAG_DATA_DESCRIPTOR;
    if (has_non_ascii(start.name, start.name_length)) record.flags |= records::FLAG_UTF8;
    // Provisional: bits ORed into flags later reach the local header only when complete_record
    // copies the word again.
    record.local_flags = record.flags;
    record.method = start.method;
    record.dos_date_time = start.times.dos_date_time;
    const bool size_known = start.source_size >= 0;
    const std::uint64_t size = size_known ? static_cast<std::uint64_t>(start.source_size) : UNKNOWN_SIZE;
    record.compressed_size = start.method == records::METHOD_STORED && size_known ? size : 0;
    record.uncompressed_size = size;
    record.name_length = start.name_length;
    // Nothing here checks the length: name_length must not exceed NAME_BUFFER_SIZE, and no
    // terminator is added.
    std::copy_n(start.name, start.name_length, record.stored_name.begin());
    record.external_attributes = start.external_attributes;
    record.local_header_offset = start.local_header_offset;
    record.local_zip64 = start.zip64_sizes;
    // Only the offset is tested, since the sizes may still be provisional; complete_record tests
    // the final ones.
    if (record.local_zip64 || !fits_classic(record.local_header_offset)) {
        record.version_needed = records::zip64::VERSION_NEEDED;
    }
    build_timestamp_fields(start.times, record);
    if (start.mark_level != NO_MARK) append_writer_mark(start.mark_level, record);
    return record;
}

// EntryEncoder::find_reusable also completes a trial record here and compares its central bytes
// with the earlier archive's, so a change in what this sets can stop entries from being reused.
void complete_record(EntryRecord& record, std::uint32_t crc32, std::uint64_t compressed_size,
                     std::uint64_t uncompressed_size, bool streamed) {
    record.crc32 = crc32;
    record.compressed_size = compressed_size;
    record.uncompressed_size = uncompressed_size;
    if (!streamed) record.flags &= static_cast<std::uint16_t>(~records::FLAG_DATA_DESCRIPTOR);
    // Copied after the bit is cleared, so that both headers agree.
    record.local_flags = record.flags;
    // Needs the final sizes set above. The version is only ever raised: an entry with local_zip64
    // keeps the higher one even when its sizes turn out small.
    if (central_zip64_values(record) != 0) record.version_needed = records::zip64::VERSION_NEEDED;
}

// Each test adds 0 or 1, so the result is 0 to 3: an entry stored at offset 0 with 5 GiB of data
// gives 2, one for each size.
std::uint32_t central_zip64_values(const EntryRecord& record) {
    return static_cast<std::uint32_t>(!fits_classic(record.uncompressed_size)) +
           static_cast<std::uint32_t>(!fits_classic(record.compressed_size)) +
           static_cast<std::uint32_t>(!fits_classic(record.local_header_offset));
}

std::uint32_t local_zip64_size(const EntryRecord& record) { return record.local_zip64 ? LOCAL_ZIP64_SIZE : 0; }

// Two values take 4 + 2 * 8 = 20 bytes. Unlike the local field, this one follows the values
// themselves and not local_zip64.
std::uint32_t central_zip64_size(const EntryRecord& record) {
    const std::uint32_t values = central_zip64_values(record);
    return values == 0 ? 0 : records::extra::HEADER_SIZE + values * records::zip64_extra::SIZE_FIELD;
}

// complete_record changes none of these terms, so the size is the same before and after the data
// are written, and a rewritten header fits its old place.
std::uint32_t local_header_size(const EntryRecord& record) {
    return records::local::FIXED_SIZE + record.name_length + local_zip64_size(record) + record.local_extra_length;
}

// Final only after complete_record, as the sizes decide whether the ZIP64 field is there and how
// long it is.
std::uint32_t central_header_size(const EntryRecord& record) {
    return records::central::FIXED_SIZE + record.name_length + central_zip64_size(record) + record.central_extra_length;
}

}  // namespace quillon
