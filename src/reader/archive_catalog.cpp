// Reading an archive's catalog: one walk through the central directory, one look at each local
// header, and the comment behind the end record.
#include "reader/archive_catalog.h"

#include <algorithm>
#include <new>
#include <numeric>

#include "reader/archive_input.h"
#include "zipformat/byte_cursor.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

// Builds an ArchiveCatalog in passes over one open input. read_catalog first walks the central
// directory and copies each record whole, then has look_at_local_header compare each entry with
// its local header, then orders the entries by file position to find where their spans end, and
// reads the comment last. A local header that disagrees costs only its entry's sound flag, while
// an unreadable central record ends the whole read.
std::uint32_t central_record_size(const DirectoryRecord& record) {
    return records::central::FIXED_SIZE + record.name_length + record.extra_length + record.comment_length;
}

// Reads entry's local header and settles data_position and sound (but for the span's own check).
void look_at_local_header(ArchiveInput& input, CatalogEntry& entry) {
    namespace local = records::local;
    std::uint8_t bytes[local::FIXED_SIZE];
    ByteReader header(bytes, read_record_at(input, entry.start, bytes, sizeof bytes));
    const std::uint32_t signature = header.uint32();
    header.skip(2);  // version needed
    const std::uint16_t flags = header.uint16();
    const std::uint16_t method = header.uint16();
    header.skip(4);  // time and date
    const std::uint32_t crc32 = header.uint32();
    const std::uint32_t compressed = header.uint32();
    const std::uint32_t uncompressed = header.uint32();
    const std::uint16_t name_length = header.uint16();
    const std::uint16_t extra_length = header.uint16();
    // Each early return leaves sound false and data_position 0, their defaults in CatalogEntry.
    if (!header.ok() || signature != local::SIGNATURE || method != entry.record.method) return;
    // Without a data descriptor the local header holds the final CRC-32 and (unless ZIP64) sizes.
    if ((flags & records::FLAG_DATA_DESCRIPTOR) == 0) {
        if (crc32 != entry.record.crc32) return;
        // A sentinel means the size stands in the ZIP64 extra field, which is not read here, so
        // that size goes uncompared.
        if (compressed != records::zip64::SIZE_SENTINEL && compressed != entry.record.compressed_size) return;
        if (uncompressed != records::zip64::SIZE_SENTINEL && uncompressed != entry.record.uncompressed_size) return;
    }
    std::string name(name_length, '\0');
    // read_record_at left the read position just behind the fixed part, where the name begins, so
    // no seek is needed.
    if (name_length != entry.name.size() || read_bytes(input, name.data(), 1, name_length) != name_length ||
        name != entry.name) {
        return;
    }
    // The extra length must be the local header's own, as the central record's may differ. With a
    // start of 1000, a 30-byte fixed part, an 8-byte name and 20 extra bytes, the data begin at
    // 1058.
    entry.data_position = entry.start + local::FIXED_SIZE + name_length + extra_length;
    entry.sound = true;
}

}  // namespace

std::string read_archive_comment(DirectoryCursor& cursor) {
    if (!cursor.salvaged.empty() || cursor.comment_length == 0) return {};
    std::string comment(cursor.comment_length, '\0');
    const std::uint64_t at = cursor.end_record_position + records::end::FIXED_SIZE;
    // The end record search accepts a comment that runs past the end of the file: what is there.
    comment.resize(read_record_at(*cursor.input, at, reinterpret_cast<std::uint8_t*>(comment.data()), comment.size()));
    return comment;
}

ResultCode read_catalog(const char16_t* path, ArchiveCatalog* catalog) {
    try {
        *catalog = ArchiveCatalog{};
        ResultCode opened = RC_OK;
        std::unique_ptr<ArchiveInput> input = open_input(path, 0, LocationKind::FileName, &opened);
        if (!input) return opened == RC_OK ? RC_CANNOT_OPEN : opened;
        // With the last error cleared, a caller can tell a file without a usable end record from
        // one that would not open, though both give RC_CANNOT_OPEN.
        platform::set_last_error(platform::ERROR_SUCCESS);
        catalog->cursor = open_cursor(std::move(input));
        if (!catalog->cursor) return RC_CANNOT_OPEN;
        DirectoryCursor& cursor = *catalog->cursor;
        ArchiveInput& archive = *cursor.input;
        catalog->bytes_before = cursor.bytes_before;
        catalog->directory_position = cursor.bytes_before + cursor.directory_offset;

        catalog->entries.reserve(cursor.entry_count);
        for (std::uint32_t index = 0; index < cursor.entry_count; ++index) {
            const ReaderStatus status = index == 0 ? first_entry(&cursor) : next_entry(&cursor);
            // The cursor and the entries read so far stay in *catalog on this return.
            if (status != STATUS_OK) return RC_BAD_ENTRY;
            CatalogEntry entry;
            entry.record = cursor.record;
            entry.local_header_offset = cursor.local_header_offset;
            entry.start = cursor.bytes_before + cursor.local_header_offset;
            entry.central_record.resize(central_record_size(cursor.record));
            const std::uint64_t at = cursor.bytes_before + cursor.current_record_position;
            if (read_record_at(archive, at, entry.central_record.data(), entry.central_record.size()) !=
                entry.central_record.size()) {
                return RC_BAD_ENTRY;
            }
            const auto name_start = entry.central_record.begin() + records::central::FIXED_SIZE;
            entry.name.assign(name_start, name_start + cursor.record.name_length);
            catalog->entries.push_back(std::move(entry));
        }
        for (std::uint32_t index = 0; index < cursor.entry_count; ++index) {
            CatalogEntry& entry = catalog->entries[index];
            look_at_local_header(archive, entry);
            // This must follow look_at_local_header, which sets sound to true on a match and would
            // undo the verdict. unsound_span is indexed in central directory order, as entries is,
            // and may be null.
            if (cursor.unsound_span && cursor.unsound_span[index]) entry.sound = false;
        }

        // Spans end where the next entry in file order begins.
        std::vector<std::size_t> order(catalog->entries.size());
        // Indexes are sorted rather than the entries, which must stay in central directory order.
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return catalog->entries[a].start < catalog->entries[b].start; });
        catalog->first_entry = order.empty() ? catalog->directory_position : catalog->entries[order.front()].start;
        // Starts of 500, 0 and 200 with the directory at 900 sort as 1, 2, 0 and give ends of 900,
        // 200 and 500. When two entries share a start, the one sorted first gets an empty span.
        for (std::size_t i = 0; i < order.size(); ++i) {
            catalog->entries[order[i]].end =
                i + 1 < order.size() ? catalog->entries[order[i + 1]].start : catalog->directory_position;
        }

        catalog->comment = read_archive_comment(cursor);
        return RC_OK;
    } catch (const std::bad_alloc&) {
        // Dropping the cursor closes the file, and file() then returns null.
        catalog->cursor.reset();
        return RC_CANNOT_OPEN;
    }
}

}  // namespace quillon
