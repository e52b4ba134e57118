// ZIP record layouts: signatures, fixed sizes and field offsets, classic and ZIP64.
// Every multi-byte field is little-endian; offsets count from the record's first byte.
#pragma once

#include <cstdint>

namespace quillon::records {

// Local file header: 30 bytes + name + extra field, then the entry's data.
namespace local {
constexpr std::uint32_t SIGNATURE = 0x04034B50;     // "PK\3\4"
constexpr std::uint32_t FIXED_SIZE = 30;            // + name + extra
constexpr std::uint32_t SIGNATURE_AT = 0;           // 4  local file header signature
constexpr std::uint32_t VERSION_NEEDED_AT = 4;      // 2  version needed to extract
constexpr std::uint32_t FLAGS_AT = 6;               // 2  general purpose bit flag
constexpr std::uint32_t METHOD_AT = 8;              // 2  compression method
constexpr std::uint32_t DOS_TIME_AT = 10;           // 2  last mod file time
constexpr std::uint32_t DOS_DATE_AT = 12;           // 2  last mod file date
constexpr std::uint32_t CRC32_AT = 14;              // 4  crc-32
constexpr std::uint32_t COMPRESSED_SIZE_AT = 18;    // 4  compressed size
constexpr std::uint32_t UNCOMPRESSED_SIZE_AT = 22;  // 4  uncompressed size
constexpr std::uint32_t NAME_LENGTH_AT = 26;        // 2  file name length
constexpr std::uint32_t EXTRA_LENGTH_AT = 28;       // 2  extra field length
}  // namespace local

// Data descriptor: follows an entry's data when flag bit 3 is set and the output cannot seek.
namespace descriptor {
constexpr std::uint32_t SIGNATURE = 0x08074B50;  // "PK\7\8"
constexpr std::uint32_t FIXED_SIZE = 16;         // signature, crc-32, compressed and uncompressed size
}  // namespace descriptor

// Central directory file header: 46 bytes + name + extra field + comment.
namespace central {
constexpr std::uint32_t SIGNATURE = 0x02014B50;       // "PK\1\2"
constexpr std::uint32_t FIXED_SIZE = 46;              // + name + extra + comment
constexpr std::uint32_t SIGNATURE_AT = 0;             // 4  central file header signature
constexpr std::uint32_t VERSION_MADE_BY_AT = 4;       // 2  version made by (high byte: host system)
constexpr std::uint32_t VERSION_NEEDED_AT = 6;        // 2  version needed to extract
constexpr std::uint32_t FLAGS_AT = 8;                 // 2  general purpose bit flag
constexpr std::uint32_t METHOD_AT = 10;               // 2  compression method
constexpr std::uint32_t DOS_TIME_AT = 12;             // 2  last mod file time
constexpr std::uint32_t DOS_DATE_AT = 14;             // 2  last mod file date
constexpr std::uint32_t CRC32_AT = 16;                // 4  crc-32
constexpr std::uint32_t COMPRESSED_SIZE_AT = 20;      // 4  compressed size
constexpr std::uint32_t UNCOMPRESSED_SIZE_AT = 24;    // 4  uncompressed size
constexpr std::uint32_t NAME_LENGTH_AT = 28;          // 2  file name length
constexpr std::uint32_t EXTRA_LENGTH_AT = 30;         // 2  extra field length
constexpr std::uint32_t COMMENT_LENGTH_AT = 32;       // 2  file comment length
constexpr std::uint32_t DISK_START_AT = 34;           // 2  disk number start
constexpr std::uint32_t INTERNAL_ATTRIBUTES_AT = 36;  // 2  internal file attributes
constexpr std::uint32_t EXTERNAL_ATTRIBUTES_AT = 38;  // 4  external file attributes
constexpr std::uint32_t LOCAL_HEADER_OFFSET_AT = 42;  // 4  relative offset of local header
}  // namespace central

// End of central directory record: 22 bytes + comment.
namespace end {
constexpr std::uint32_t SIGNATURE = 0x06054B50;    // "PK\5\6"
constexpr std::uint32_t FIXED_SIZE = 22;           // + comment
constexpr std::uint32_t MAX_COMMENT = 0xFFFF;      // the comment length is a 16-bit field
constexpr std::uint32_t SIGNATURE_AT = 0;          // 4  end of central dir signature
constexpr std::uint32_t DISK_NUMBER_AT = 4;        // 2  number of this disk
constexpr std::uint32_t DIRECTORY_DISK_AT = 6;     // 2  disk where central directory starts
constexpr std::uint32_t DISK_RECORDS_AT = 8;       // 2  number of central directory records on this disk
constexpr std::uint32_t TOTAL_RECORDS_AT = 10;     // 2  total number of central directory records
constexpr std::uint32_t DIRECTORY_SIZE_AT = 12;    // 4  size of central directory
constexpr std::uint32_t DIRECTORY_OFFSET_AT = 16;  // 4  offset of start of central directory
constexpr std::uint32_t COMMENT_LENGTH_AT = 20;    // 2  .ZIP file comment length
}  // namespace end

// ZIP64 end of central directory record: 56 bytes + extensible data. It stands right before
// its locator, which stands right before the end record.
namespace zip64_end {
constexpr std::uint32_t SIGNATURE = 0x06064B50;    // "PK\6\6"
constexpr std::uint32_t FIXED_SIZE = 56;           // + zip64 extensible data sector
constexpr std::uint32_t SIGNATURE_AT = 0;          // 4  zip64 end of central dir signature
constexpr std::uint32_t RECORD_SIZE_AT = 4;        // 8  size of the record after this field (FIXED_SIZE - 12 + data)
constexpr std::uint32_t VERSION_MADE_BY_AT = 12;   // 2  version made by
constexpr std::uint32_t VERSION_NEEDED_AT = 14;    // 2  version needed to extract
constexpr std::uint32_t DISK_NUMBER_AT = 16;       // 4  number of this disk
constexpr std::uint32_t DIRECTORY_DISK_AT = 20;    // 4  disk where central directory starts
constexpr std::uint32_t DISK_RECORDS_AT = 24;      // 8  number of central directory records on this disk
constexpr std::uint32_t TOTAL_RECORDS_AT = 32;     // 8  total number of central directory records
constexpr std::uint32_t DIRECTORY_SIZE_AT = 40;    // 8  size of central directory
constexpr std::uint32_t DIRECTORY_OFFSET_AT = 48;  // 8  offset of start of central directory
constexpr std::uint64_t RECORD_SIZE_COUNTED_FROM = 12;  // the record size leaves out the signature and itself
}  // namespace zip64_end

// ZIP64 end of central directory locator: 20 bytes, right before the end record.
namespace zip64_locator {
constexpr std::uint32_t SIGNATURE = 0x07064B50;  // "PK\6\7"
constexpr std::uint32_t FIXED_SIZE = 20;
constexpr std::uint32_t SIGNATURE_AT = 0;     // 4  zip64 end of central dir locator signature
constexpr std::uint32_t END_DISK_AT = 4;      // 4  disk with the zip64 end of central directory
constexpr std::uint32_t END_OFFSET_AT = 8;    // 8  relative offset of the zip64 end of central directory
constexpr std::uint32_t TOTAL_DISKS_AT = 16;  // 4  total number of disks
}  // namespace zip64_locator

// Classic field values that say "the value is in the ZIP64 records".
namespace zip64 {
constexpr std::uint32_t SIZE_SENTINEL = 0xFFFFFFFF;  // sizes and offsets (4-byte fields)
constexpr std::uint16_t COUNT_SENTINEL = 0xFFFF;     // entry counts and disk numbers (2-byte fields)
constexpr std::uint16_t VERSION_NEEDED = 45;         // version needed to extract ZIP64 records
// A data descriptor of an entry with ZIP64 sizes: signature, crc-32, two 8-byte sizes.
constexpr std::uint32_t DESCRIPTOR_SIZE = 24;
}  // namespace zip64

// ZIP64 extended information extra field (tag 0x0001). Its data hold, in this order and each
// only when the classic field holds the sentinel: uncompressed size (8), compressed size (8),
// local header offset (8), disk number start (4). A local header that uses it holds both sizes.
namespace zip64_extra {
constexpr std::uint16_t TAG = 0x0001;
constexpr std::uint32_t SIZE_FIELD = 8;        // each of the sizes and the offset
constexpr std::uint16_t LOCAL_DATA_SIZE = 16;  // both sizes, as a local header holds them
}  // namespace zip64_extra

// One field of an extra field: tag (2), data size (2), data.
namespace extra {
constexpr std::uint32_t HEADER_SIZE = 4;
}  // namespace extra

// Extended timestamp extra field ("UT"): flags, then signed 32-bit Unix times.
namespace timestamp {
constexpr std::uint16_t TAG = 0x5455;                                  // "UT"
constexpr std::uint8_t HAS_MODIFY = 0x01;                              // flag bit 0: modification time present
constexpr std::uint8_t HAS_ACCESS = 0x02;                              // flag bit 1: access time present
constexpr std::uint8_t HAS_CREATE = 0x04;                              // flag bit 2: creation time present
constexpr std::uint16_t FLAGS_SIZE = 1;                                // the flags byte that opens the data
constexpr std::uint16_t TIME_SIZE = 4;                                 // each time present
constexpr std::uint16_t LOCAL_DATA_SIZE = FLAGS_SIZE + 3 * TIME_SIZE;  // flags + modify, access, create
constexpr std::uint16_t CENTRAL_DATA_SIZE = FLAGS_SIZE + TIME_SIZE;    // flags + modify only
constexpr std::uint32_t LOCAL_FIELD_SIZE = extra::HEADER_SIZE + LOCAL_DATA_SIZE;      // 17
constexpr std::uint32_t CENTRAL_FIELD_SIZE = extra::HEADER_SIZE + CENTRAL_DATA_SIZE;  // 9
}  // namespace timestamp

// The writer's mark ("QM"), a central-only extra field: the generation of the compressor's
// output and the level that wrote the entry, so that a later re-pack knows whether compressing
// the same bytes again would give the data the entry holds. Readers pass over unknown fields.
namespace writer_mark {
constexpr std::uint16_t TAG = 0x4D51;   // bytes "QM"
constexpr std::uint16_t DATA_SIZE = 2;  // generation, level
constexpr std::uint32_t FIELD_SIZE = extra::HEADER_SIZE + DATA_SIZE;
}  // namespace writer_mark

// Compression methods. The writer writes stored and deflated entries; the reader reads the
// others through their own decoders (reader/method_decoder.h).
constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATED = 8;
constexpr std::uint16_t METHOD_DEFLATE64 = 9;   // DEFLATE with a 64 KiB window
constexpr std::uint16_t METHOD_TERSE_OLD = 10;  // IBM TERSE (old)
constexpr std::uint16_t METHOD_BZIP2 = 12;
constexpr std::uint16_t METHOD_LZMA = 14;      // a 4-byte header, LZMA properties, then raw LZMA
constexpr std::uint16_t METHOD_TERSE = 18;     // IBM TERSE (new)
constexpr std::uint16_t METHOD_LZ77 = 19;      // IBM LZ77 z Architecture
constexpr std::uint16_t METHOD_ZSTD_OLD = 20;  // zstd, as some writers label it
constexpr std::uint16_t METHOD_ZSTD = 93;
constexpr std::uint16_t METHOD_JPEG = 96;
constexpr std::uint16_t METHOD_WAVPACK = 97;
constexpr std::uint16_t METHOD_PPMD = 98;
constexpr std::uint16_t METHOD_XZ = 95;   // a whole .xz stream
constexpr std::uint16_t METHOD_AES = 99;  // WinZip AES encryption; the real method is in its extra field

// General purpose bit flags.
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;          // traditional PKWARE encryption
constexpr std::uint16_t FLAG_MAXIMUM = 0x0002;            // deflated at level 8
constexpr std::uint16_t FLAG_FAST = 0x0004;               // deflated at levels 1 and 2
constexpr std::uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;    // CRC-32 and sizes follow the data
constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;  // PKWARE strong encryption (with bit 0)
constexpr std::uint16_t FLAG_UTF8 = 0x0800;               // name and comment are UTF-8

// The MS-DOS date and time fields' layout is in time_forms.h, beside their conversions; the
// host systems and the external attributes' bits are in attributes.h.

}  // namespace quillon::records
