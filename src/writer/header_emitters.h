// Building the writer's three ZIP headers and handing each to a sink in one piece.
#pragma once

#include <cstdint>

#include "writer/entry_record.h"

namespace quillon {

// Receives one whole header: writes count bytes and returns how many were written.
using HeaderSink = std::uint32_t (*)(void* context, const std::uint8_t* bytes, std::uint32_t count);

// Results of the emitters.
inline constexpr std::uint32_t EMIT_OK = 0;
inline constexpr std::uint32_t EMIT_SHORT_WRITE = 10;  // the sink wrote fewer bytes than the header holds

// The local file header of record (local_flags, the name, local_extra), local_header_size bytes.
// Returns EMIT_OK, or EMIT_SHORT_WRITE when the sink came back short.
std::uint32_t emit_local_header(const EntryRecord& record, HeaderSink sink, void* context);

// The central directory file header of record (flags, the name, central_extra, no comment),
// central_header_size bytes. Returns EMIT_OK or EMIT_SHORT_WRITE.
std::uint32_t emit_central_record(const EntryRecord& record, HeaderSink sink, void* context);

// The end of central directory record of a one-disk archive without a comment, 22 bytes;
// record_count is written as its low 16 bits. Returns EMIT_OK or EMIT_SHORT_WRITE.
std::uint32_t emit_end_record(std::uint32_t record_count, std::uint32_t directory_size,
                              std::uint32_t directory_offset, HeaderSink sink, void* context);

}  // namespace quillon
