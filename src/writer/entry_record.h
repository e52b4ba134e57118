// What the writer keeps of one entry: the fields of its local and central headers.
#pragma once

#include <array>
#include <cstdint>

#include "zipformat/attributes.h"
#include "zipformat/records.h"

namespace quillon {

// Version made by: host 11 (Windows NTFS: the low byte of the external attributes carries
// MS-DOS bits, the high 16 bits a Unix mode) in the high byte, ZIP version 2.3 in the low byte.
inline constexpr std::uint16_t VERSION_MADE_BY = host::NTFS << host::SHIFT | 23;
// The same version under host Unix, for entries that carry a file's whole Unix mode.
inline constexpr std::uint16_t VERSION_MADE_BY_UNIX = host::UNIX << host::SHIFT | 23;
// Version needed to extract: 2.0, the first with deflate and folder entries (an entry that
// carries a ZIP64 extra field needs records::zip64::VERSION_NEEDED).
inline constexpr std::uint16_t VERSION_NEEDED = 20;

// The largest size or offset a 32-bit header field holds: the next value is the ZIP64 sentinel.
inline constexpr std::uint64_t MAX_CLASSIC_VALUE = records::zip64::SIZE_SENTINEL - 1;
inline constexpr bool fits_classic(std::uint64_t value) { return value <= MAX_CLASSIC_VALUE; }

// Longest entry name, in UTF-16 code units and in UTF-8 bytes: the name buffers hold 260 units
// with the terminator. A folder entry may add its "/" to the UTF-8 form.
inline constexpr std::uint32_t MAX_NAME_LENGTH = 259;
inline constexpr std::uint32_t NAME_BUFFER_SIZE = MAX_NAME_LENGTH + 1;

// The longest extra fields this writer writes: one extended timestamp field, all three times
// in the local header, the modification time in the central one, which may be followed by the
// writer's mark.
inline constexpr std::uint32_t MAX_LOCAL_EXTRA_LENGTH = records::timestamp::LOCAL_FIELD_SIZE;
inline constexpr std::uint32_t MAX_CENTRAL_EXTRA_LENGTH =
    records::timestamp::CENTRAL_FIELD_SIZE + records::writer_mark::FIELD_SIZE;
// The ZIP64 extra field of a local header (both sizes), and the largest of a central header
// (both sizes and the offset).
inline constexpr std::uint32_t LOCAL_ZIP64_SIZE = records::extra::HEADER_SIZE + records::zip64_extra::LOCAL_DATA_SIZE;
inline constexpr std::uint32_t MAX_CENTRAL_ZIP64_SIZE =
    records::extra::HEADER_SIZE + 3 * records::zip64_extra::SIZE_FIELD;

struct EntryRecord {
    std::uint16_t version_made_by = VERSION_MADE_BY;
    std::uint16_t version_needed = VERSION_NEEDED;
    std::uint16_t flags = 0;  // general purpose bit flags of the central header
    std::uint16_t method = records::METHOD_STORED;
    std::uint32_t dos_date_time = 0;  // MS-DOS date in the high 16 bits, time in the low 16
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t name_length = 0;  // bytes of stored_name
    std::uint16_t internal_attributes = 0;
    std::uint16_t local_flags = 0;  // general purpose bit flags of the local header
    std::uint32_t external_attributes = 0;
    std::uint64_t local_header_offset = 0;
    // The local header carries a ZIP64 extra field with both sizes (and the sentinel in their
    // 32-bit fields). Settled before its first write, as the header cannot grow afterwards.
    bool local_zip64 = false;
    // Extended timestamp fields: the times that its signed 32 bits hold, locally; the
    // modification time, centrally. Each is absent (length 0) when it would hold no time.
    std::array<std::uint8_t, MAX_LOCAL_EXTRA_LENGTH> local_extra{};
    std::array<std::uint8_t, MAX_CENTRAL_EXTRA_LENGTH> central_extra{};
    std::uint16_t local_extra_length = 0;              // bytes of local_extra in use
    std::uint16_t central_extra_length = 0;            // bytes of central_extra in use
    std::array<char, NAME_BUFFER_SIZE> stored_name{};  // UTF-8, "/" separators; not terminated when full
};

// The times of an entry: three Unix times (seconds since 1970-01-01 UTC) for the extended
// timestamp field and the MS-DOS date and time of its headers.
struct EntryTimes {
    std::int64_t access_time = 0;
    std::int64_t modify_time = 0;
    std::int64_t create_time = 0;
    std::uint32_t dos_date_time = 0;  // date in the high 16 bits, time in the low 16
};

// EntryStart::mark_level of an entry without the writer's mark.
inline constexpr int NO_MARK = -1;

// What add_entry knows of an entry before its data are written.
struct EntryStart {
    const char* name = nullptr;  // UTF-8 with "/" separators, name_length bytes
    std::uint32_t name_length = 0;
    std::uint16_t method = records::METHOD_STORED;
    std::int64_t source_size = -1;  // -1 while unknown
    std::uint32_t external_attributes = 0;
    EntryTimes times;
    std::uint64_t local_header_offset = 0;
    bool zip64_sizes = false;  // the entry's data may need sizes past the 32-bit fields
    // The level of the writer's mark in the central header (records::writer_mark, with the
    // compressor's OUTPUT_GENERATION); NO_MARK for none.
    int mark_level = NO_MARK;
};

// The record as the first local header shows it: flag bit 3 (CRC-32 and sizes not final yet),
// CRC-32 0, compressed size the source size for a stored entry of known size and 0 otherwise,
// uncompressed size the source size (0xFFFFFFFF while unknown). Flag bit 11 is set in both
// headers when the name holds a byte of 0x80 or more, so that readers decode it as UTF-8.
// zip64_sizes gives the local header its ZIP64 field; the entry then needs version 4.5, as
// it does when its local header lies past the 32-bit offsets. The central extra field ends with
// the writer's mark unless start.mark_level is NO_MARK.
EntryRecord start_record(const EntryStart& start);

// Gives the record its final CRC-32 and sizes and clears flag bit 3 in both flag words,
// keeping whatever the compressor ORed into flags. A size that needs the central header's
// ZIP64 field raises the version needed to 4.5. The sizes must fit the local header: 32 bits
// unless local_zip64.
// streamed: the entry's data descriptor carries them instead of a rewritten local header, and
// flag bit 3 stays in both flag words.
void complete_record(EntryRecord& record, std::uint32_t crc32, std::uint64_t compressed_size,
                     std::uint64_t uncompressed_size, bool streamed = false);

// How many of uncompressed size, compressed size and local header offset the central header
// cannot hold in its 32-bit fields: the values its ZIP64 extra field carries.
std::uint32_t central_zip64_values(const EntryRecord& record);

// Bytes of the ZIP64 extra field of each header (0 when it has none), and of the whole headers
// as the emitters write them: no comments.
std::uint32_t local_zip64_size(const EntryRecord& record);
std::uint32_t central_zip64_size(const EntryRecord& record);
std::uint32_t local_header_size(const EntryRecord& record);
std::uint32_t central_header_size(const EntryRecord& record);

}  // namespace quillon
