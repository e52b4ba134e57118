// Building the writer's ZIP headers and handing each to a sink in one piece.
#pragma once

#include <cstdint>
#include <string_view>

#include "writer/entry_record.h"

namespace quillon {

// Receives one whole header: writes count bytes and returns how many were written.
using HeaderSink = std::uint32_t (*)(void* context, const std::uint8_t* bytes, std::uint32_t count);

// Results of the emitters.
inline constexpr std::uint32_t EMIT_OK = 0;
inline constexpr std::uint32_t EMIT_SHORT_WRITE = 10;  // the sink wrote fewer bytes than the header holds

// The local file header of record (local_flags, the name, the ZIP64 field with both sizes when
// local_zip64, local_extra), local_header_size(record) bytes. Returns:
//   EMIT_OK;
//   EMIT_SHORT_WRITE when the sink came back short (so for each emitter below).
std::uint32_t emit_local_header(const EntryRecord& record, HeaderSink sink, void* context);

// The data descriptor that follows a streamed entry's data: signature, CRC-32, compressed and
// uncompressed size, 8 bytes each when the local header carries the ZIP64 field (local_zip64),
// else 4; data_descriptor_size(record) bytes. Returns as emit_local_header.
std::uint32_t emit_data_descriptor(const EntryRecord& record, HeaderSink sink, void* context);
std::uint32_t data_descriptor_size(const EntryRecord& record);

// The central directory file header of record (flags, the name, a ZIP64 field with the values
// that do not fit their 32-bit fields, central_extra, no comment), central_header_size(record)
// bytes. Returns as emit_local_header.
std::uint32_t emit_central_record(const EntryRecord& record, HeaderSink sink, void* context);

// Where the central directory lies and how many records it holds.
struct DirectoryExtent {
    std::uint64_t record_count = 0;
    std::uint64_t size = 0;    // bytes of the central directory
    std::uint64_t offset = 0;  // file position of its first byte
};

// True when the directory needs the ZIP64 end record and locator: more than 65,535 records,
// or a directory that starts, spans or ends where the 32-bit fields cannot reach.
bool needs_zip64_end(const DirectoryExtent& directory);

// Bytes emit_end_records writes for directory: 22, or 98 with the ZIP64 records, and the comment.
std::uint32_t end_records_size(const DirectoryExtent& directory, std::string_view comment = {});

// What follows the central directory of a one-disk archive: when
// needs_zip64_end, the ZIP64 end record (56 bytes, no extensible data) and its locator (20
// bytes), placed right after the directory; then the end record (22 bytes), whose fields hold
// the sentinel where a value does not fit them, and the comment after it (a write of its own).
// Returns as emit_local_header.
// comment: the archive comment, at most records::end::MAX_COMMENT bytes.
std::uint32_t emit_end_records(const DirectoryExtent& directory, HeaderSink sink, void* context,
                               std::string_view comment = {});

}  // namespace quillon
