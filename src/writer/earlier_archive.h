// An earlier archive at the place of a new one, whose unchanged entries the new one takes whole.
//
// The writer's compressor is deterministic: a file's bytes at one level always compress to the
// same data. An entry of the earlier archive whose central record is, byte for byte, the record
// that adding the file now would give (name, times, attributes, method, size, and the mark of
// the writer's compressor generation and level), holds exactly the data compressing the file
// again would give, as long as the file's content is the one that was packed then. That the
// content is unchanged is trusted from its size and modification time, except for a file
// changed so close to the earlier pack that its time cannot tell (see is_racy), and for every
// file when the earlier archive is checked by checksum.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace quillon {

// One entry of the earlier archive that may be taken.
struct EarlierEntry {
    std::vector<std::uint8_t> central_record;  // its whole central directory header, as stored
    std::uint64_t local_header_offset = 0;     // as its central record holds it
    std::uint64_t data_position = 0;           // file position of its data in the earlier archive
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t crc32 = 0;
    std::uint16_t flags = 0;   // its general purpose flags (the compressor's bits)
    std::uint16_t method = 0;  // stored or deflated
};

// How far a file's modification time must lie before the earlier archive's own time for it to
// be trusted: the coarsest time of a common file system (FAT's two seconds), which also covers
// the whole seconds the archive's times hold.
inline constexpr std::int64_t RACY_MARGIN_TICKS = 2 * 10000000LL;

struct EarlierArchive {
    platform::FileHandle file = nullptr;  // open for reading; not owned
    // The earlier archive's modification time: packing sets it to the time the pack began, so
    // every file changed after its read has a later time.
    platform::FileTime written{};
    std::uint64_t size = 0;  // bytes of its file
    // Read each candidate file and compare its CRC-32 before taking its data, for file systems
    // whose times cannot be trusted (and for archives whose entries carry a fixed time).
    bool checksum = false;
    // Entries by stored name (UTF-8); a name the earlier archive holds twice is not here.
    std::unordered_map<std::string, EarlierEntry> entries;
};

// True when a file written at write_time may have changed after the earlier archive read it
// without its time showing it: its time is not older than the archive's own by the margin.
bool is_racy(const EarlierArchive& earlier, const platform::FileTime& write_time);

}  // namespace quillon
