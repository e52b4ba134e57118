// Builds ZIP archives in memory, field by field, so tests can make exactly the archive (good,
// odd or damaged) that a case needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "zipformat/records.h"

namespace quillon::test {

// Unix host (3) in the high byte, version 2.0 in the low byte.
constexpr std::uint16_t MADE_BY_UNIX = 0x0314;
// MS-DOS host (0), version 2.0.
constexpr std::uint16_t MADE_BY_DOS = 0x0014;
// A regular file with mode 0644 in the high 16 bits.
constexpr std::uint32_t UNIX_FILE_0644 = 0x81A40000;
// A folder with mode 0755.
constexpr std::uint32_t UNIX_FOLDER_0755 = 0x41ED0000;
// 2020-06-15 as a DOS date, 12:34:56 as a DOS time.
constexpr std::uint16_t SAMPLE_DOS_DATE = (2020 - 1980) << 9 | 6 << 5 | 15;
constexpr std::uint16_t SAMPLE_DOS_TIME = 12 << 11 | 34 << 5 | 56 / 2;

struct BuildEntry {
    std::string name{};
    Bytes data{};              // the uncompressed bytes
    std::uint16_t method = 0;  // 8: deflated with zlib; anything else: data stored as they are
    // When not empty, the entry's bytes as the archive holds them (compressed by the caller in
    // method); data stay the uncompressed bytes that give the CRC-32 and size.
    Bytes stored_data{};
    std::uint16_t flags = 0;
    std::uint16_t made_by = MADE_BY_UNIX;
    std::uint32_t external = UNIX_FILE_0644;
    std::uint16_t dos_time = SAMPLE_DOS_TIME;
    std::uint16_t dos_date = SAMPLE_DOS_DATE;
    Bytes local_extra{};
    Bytes central_extra{};
    Bytes comment{};
    const char* password = nullptr;  // traditional PKWARE encryption (sets flag bit 0)
    bool zero_local_sizes = false;   // local CRC-32 and sizes 0 (with flag bit 3 set by the caller)
    bool crc_zero = false;           // both CRC-32 fields 0, as AE-2 records them
    bool data_descriptor = false;    // a data descriptor with its signature follows the data
    // Local sizes 0xFFFFFFFF, both held by a ZIP64 extra field in front of local_extra.
    bool zip64_local = false;
    // Central sizes and local header offset 0xFFFFFFFF, all three held by a ZIP64 extra field in
    // front of central_extra.
    bool zip64_central = false;
};

// Whether an archive ends with a ZIP64 end record and its locator before the end record, whose
// counts, size and offset then hold their sentinels.
enum class Zip64End { No, Yes };

// Little-endian fields and raw bytes appended to an archive being built.
void put16(Bytes& out, std::uint32_t value);
void put32(Bytes& out, std::uint32_t value);
void put64(Bytes& out, std::uint64_t value);
void append(Bytes& out, const Bytes& more);
void append(Bytes& out, const std::string& more);

struct BuiltArchive {
    Bytes bytes;
    std::size_t archive_start = 0;           // length of the data in front of the archive
    std::vector<std::size_t> local_offsets;  // positions in bytes (including what is in front)
    std::vector<std::size_t> data_offsets;
    std::vector<std::size_t> central_offsets;
    std::size_t end_offset = 0;
    std::size_t zip64_end_offset = 0;  // with Zip64End::Yes
    std::size_t locator_offset = 0;
};

// A field that an entry's local and central headers both hold, by its offset in each.
struct HeaderField {
    std::uint32_t local_at;
    std::uint32_t central_at;
};
inline constexpr HeaderField CRC32_FIELD{records::local::CRC32_AT, records::central::CRC32_AT};
inline constexpr HeaderField COMPRESSED_SIZE_FIELD{records::local::COMPRESSED_SIZE_AT,
                                                   records::central::COMPRESSED_SIZE_AT};
inline constexpr HeaderField UNCOMPRESSED_SIZE_FIELD{records::local::UNCOMPRESSED_SIZE_AT,
                                                     records::central::UNCOMPRESSED_SIZE_AT};

// bytes (the archive built) with field of entry `entry` replaced by replacement in both of its
// headers, so the two still agree.
Bytes mess_with_headers(Bytes bytes, const BuiltArchive& built, std::size_t entry, HeaderField field,
                        const Bytes& replacement);

// The archive of entries, with its comment, behind prefix (offsets not adjusted for it).
BuiltArchive build_zip(const std::vector<BuildEntry>& entries, const Bytes& archive_comment = {},
                       const Bytes& prefix = {}, Zip64End zip64_end = Zip64End::No);

// A ZIP64 extended information extra field holding values, in the order given.
Bytes zip64_field(const std::vector<std::uint64_t>& values);

// An entry of data encrypted with WinZip AES under password: method 99 with its extra field in
// both headers naming method (0 stored, 8 deflated), strength 1 to 3 (AES-128, -192, -256),
// version 1 (AE-1, with the CRC-32) or 2 (AE-2, CRC-32 0). The keys come from the platform's
// crypto; salt from seed.
BuildEntry aes_entry(const std::string& name, const Bytes& data, std::uint16_t method, const char* password,
                     std::uint8_t strength, std::uint16_t version, std::uint32_t seed = 1);

// A raw deflate stream of data (zlib, level 6).
Bytes deflate_raw(const Bytes& data);

// An extended timestamp field with the given flags, data size and times (as many as given).
Bytes timestamp_field(std::uint8_t flags, std::uint16_t data_size, const std::vector<std::int32_t>& times);

// Seconds since 1970 of a FILETIME.
std::int64_t unix_seconds(std::uint32_t low, std::uint32_t high);

// The UTC Unix time of a DOS date and time read as local time of this process (std::mktime).
std::int64_t dos_local_to_unix(std::uint16_t date, std::uint16_t time);

}  // namespace quillon::test
