// An entry read and compressed away from the archive, on its way to being appended in its turn.
#pragma once

#include <array>
#include <cstdint>

#include "writer/earlier_archive.h"
#include "writer/entry_record.h"
#include "zipformat/result_code.h"

namespace quillon {

// Receives an entry's compressed (or stored) data as EntryEncoder::encode produces them.
class EncodedSink {
public:
    virtual ~EncodedSink() = default;
    // Takes count bytes; false when they cannot be kept (the encoding then fails with
    // RC_WRITE_FAILED, as a short write to the archive would fail the add).
    virtual bool take(const std::uint8_t* bytes, std::uint32_t count) = 0;
};

// Hands an encoded entry's data to ArchiveWriter::append_encoded, piece by piece, in order.
class EncodedPieces {
public:
    virtual ~EncodedPieces() = default;
    // The next piece and the source bytes read to make everything up to it; false at the end of
    // the data (the facts of the EncodedEntry are then final).
    virtual bool next(const std::uint8_t** bytes, std::uint32_t* count, std::uint64_t* source_bytes) = 0;
};

// What the encoder learnt of an entry: everything the archive needs besides the data.
struct EncodedEntry {
    // The result of planning the name and opening the source: a failure here means nothing of
    // the entry is written.
    ResultCode opened = RC_NOT_READY;
    // The name as stored (UTF-8, "/" separators, a folder's ending in "/"; not terminated).
    std::array<char, NAME_BUFFER_SIZE> name{};
    std::uint32_t name_length = 0;
    bool folder = false;
    // Stored or deflated: planned from the name and the choices, then the earlier entry's when
    // reused, or stored when deflating did not shrink the source. Final before the first byte of
    // data reaches the sink.
    std::uint16_t method = records::METHOD_STORED;
    // The source as opened.
    std::uint32_t attributes = 0;
    bool unix_host = false;  // attributes carry a whole Unix mode
    EntryTimes times;
    std::int64_t source_size = -1;  // -1 while unknown
    // The earlier archive's entry whose data the entry takes (then nothing was read), or null.
    const EarlierEntry* reused = nullptr;
    // The data stage: its result, the CRC-32 and count of the bytes read, and the bits the
    // compressor ORed into the flags word.
    ResultCode data = RC_NOT_READY;
    std::uint32_t crc32 = 0;
    std::uint64_t bytes_read = 0;
    std::uint16_t compressor_flags = 0;
    // The platform's last error after the open or the data stage failed, so that whoever hears
    // of the failure on another thread learns why.
    std::uint32_t system_error = 0;
};

}  // namespace quillon
