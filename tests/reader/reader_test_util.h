// Opening hand-built archives with the reader and reading entries whole, for the reader tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "reader/archive_reader.h"
#include "reader/entry_data.h"
#include "reader/zip_builder.h"

namespace quillon::test {

// A reader open on an archive in memory (the bytes must outlive it); null when the open fails.
inline std::unique_ptr<ArchiveReader> open_memory(const Bytes& archive, const char* password = nullptr,
                                                  ResultCode* result = nullptr) {
    static const std::uint8_t nothing = 0;
    auto reader = std::make_unique<ArchiveReader>(password);
    const ResultCode code = reader->open(archive.empty() ? &nothing : archive.data(),
                                         static_cast<std::uint32_t>(archive.size()), LocationKind::MemoryBlock);
    if (result != nullptr) *result = code;
    return code == RC_OK ? std::move(reader) : nullptr;
}

// What reading one entry through open, read and close gave.
struct EntryRead {
    ReaderStatus open = 0;
    std::vector<std::int64_t> reads;  // each read's result
    std::vector<bool> ends;           // each read's end flag
    Bytes bytes;
    ReaderStatus close = 0;
    bool operator==(const EntryRead&) const = default;
};

// Positions the cursor on entry index, then reads it in pieces of piece bytes until a read
// ends the entry, fails, or gives 0 (at most max_reads reads).
inline EntryRead read_entry(ArchiveReader& reader, std::int32_t index, const char* password,
                            std::uint32_t piece = 16384, std::size_t max_reads = 100000) {
    EntryRead result;
    EntryInfo info;
    reader.get_entry_info(index, &info);
    DirectoryCursor* cursor = reader.cursor();
    result.open = open_entry_data(cursor, password);
    Bytes buffer(piece);
    for (std::size_t i = 0; i < max_reads; ++i) {
        bool end = false;
        const std::int64_t n = read_entry_data(cursor, buffer.data(), piece, &end);
        result.reads.push_back(n);
        result.ends.push_back(end);
        if (n > 0) result.bytes.insert(result.bytes.end(), buffer.begin(), buffer.begin() + n);
        if (n <= 0 || end) break;
    }
    result.close = close_entry_data(cursor);
    return result;
}

// Keeps what ArchiveReader::read_entry delivers.
class CollectingSink final : public EntrySink {
public:
    bool write(const std::uint8_t* bytes, std::uint32_t size) override {
        this->bytes.insert(this->bytes.end(), bytes, bytes + size);
        return true;
    }
    Bytes bytes;
};

}  // namespace quillon::test
