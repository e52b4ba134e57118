// Finding the end of central directory record and walking the central directory.
//
// The end record is the last thing in an archive, followed only by its comment, so it is
// looked for backwards from the end: the window is read in chunks of 1024 bytes from the end
// towards the front, each chunk overlapping the one after it by the 3 bytes a straddling
// signature needs (plus one), and each chunk is scanned backwards, so the signature nearest the
// end wins. The end record gives where the central directory should start; where it ends, the
// end record actually is, and the difference is the length of whatever data stands in front of
// the archive (an executable stub, say), added from then on to every stored offset.
#include "reader/directory_cursor.h"

#include <algorithm>
#include <new>

#include "reader/entry_data.h"
#include "reader/entry_overlap.h"
#include "zipformat/records.h"

namespace quillon {
namespace {

constexpr std::uint32_t SEARCH_STEP = 1024;                    // new bytes per chunk
constexpr std::uint32_t SIGNATURE_SIZE = 4;                    // overlap between chunks
constexpr std::uint32_t SEARCH_CHUNK = SEARCH_STEP + SIGNATURE_SIZE;

bool is_end_signature(const std::uint8_t* at) {
    return at[0] == 0x50 && at[1] == 0x4B && at[2] == 0x05 && at[3] == 0x06;
}

}  // namespace

DirectoryCursor::~DirectoryCursor() {
    if (open_entry != nullptr) close_entry_data(this);
}

std::int64_t find_end_record(ArchiveInput& input) {
    std::uint64_t archive_size = 0;
    if (input_archive_size(input, &archive_size) != STATUS_OK) return -1;
    const std::uint64_t window = std::min<std::uint64_t>(END_SEARCH_WINDOW, archive_size);
    std::unique_ptr<std::uint8_t[]> chunk(new (std::nothrow) std::uint8_t[SEARCH_CHUNK]);
    if (!chunk) return -1;

    std::uint64_t searched = SIGNATURE_SIZE;
    while (searched < window) {
        searched = std::min<std::uint64_t>(searched + SEARCH_STEP, window);
        const std::uint64_t start = archive_size - searched;
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(SEARCH_CHUNK, searched));
        if (seek_input(input, start) != STATUS_OK || read_bytes(input, chunk.get(), 1, length) != length) return -1;
        for (std::size_t at = length - SIGNATURE_SIZE + 1; at-- > 0;) {
            if (is_end_signature(chunk.get() + at)) return static_cast<std::int64_t>(start + at);
        }
    }
    return -1;
}

std::unique_ptr<DirectoryCursor> open_cursor(std::unique_ptr<ArchiveInput> input) {
    const std::int64_t found = find_end_record(*input);
    if (found < 0) return nullptr;
    const std::uint64_t end_position = static_cast<std::uint64_t>(found);
    if (seek_input(*input, end_position) != STATUS_OK) return nullptr;

    std::uint32_t signature, disk, directory_disk, disk_entries, total_entries, size, offset, comment_length;
    if (read_u32(*input, &signature) != STATUS_OK || read_u16(*input, &disk) != STATUS_OK ||
        read_u16(*input, &directory_disk) != STATUS_OK || read_u16(*input, &disk_entries) != STATUS_OK ||
        read_u16(*input, &total_entries) != STATUS_OK || read_u32(*input, &size) != STATUS_OK ||
        read_u32(*input, &offset) != STATUS_OK || read_u16(*input, &comment_length) != STATUS_OK) {
        return nullptr;
    }
    if (total_entries != disk_entries || directory_disk != 0 || disk != 0) return nullptr;
    const std::uint64_t end_in_file = input->start_offset + end_position;
    const std::uint64_t directory_end = static_cast<std::uint64_t>(offset) + size;
    if (end_in_file < directory_end) return nullptr;

    std::unique_ptr<DirectoryCursor> cursor(new (std::nothrow) DirectoryCursor);
    if (!cursor) return nullptr;
    cursor->bytes_before = end_in_file - directory_end;
    input->start_offset = 0;
    cursor->input = std::move(input);
    cursor->entry_count = disk_entries;
    cursor->comment_length = comment_length;
    cursor->end_record_position = end_position;
    cursor->directory_size = size;
    cursor->directory_offset = offset;
    cursor->overlapping = find_overlapping_entries(cursor.get());
    if (!cursor->overlapping) return nullptr;
    return cursor;
}

ReaderStatus read_directory_record(DirectoryCursor* cursor, char* name, std::size_t name_size) {
    if (cursor == nullptr) return STATUS_BAD_ARGUMENT;
    ArchiveInput& input = *cursor->input;
    if (seek_input(input, cursor->bytes_before + cursor->current_record_position) != STATUS_OK) {
        return STATUS_IO_FAILED;
    }
    DirectoryRecord record;
    std::uint32_t signature = 0, local_offset = 0;
    std::uint32_t* const fields[] = {
        &signature, &record.version_made_by, &record.version_needed, &record.flags, &record.method,
        &record.dos_time_date, &record.crc32, &record.compressed_size, &record.uncompressed_size,
        &record.name_length, &record.extra_length, &record.comment_length, &record.disk_start,
        &record.internal_attributes, &record.external_attributes, &local_offset};
    // Field widths in bytes, in record order (the DOS time and date are read as one value).
    constexpr std::size_t widths[] = {4, 2, 2, 2, 2, 4, 4, 4, 4, 2, 2, 2, 2, 2, 4, 4};
    ReaderStatus status = STATUS_OK;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const ReaderStatus field = widths[i] == 2 ? read_u16(input, fields[i]) : read_u32(input, fields[i]);
        if (field != STATUS_OK) status = STATUS_IO_FAILED;
    }
    if (status == STATUS_OK && signature != records::central::SIGNATURE) status = STATUS_BAD_ARCHIVE;
    if (status == STATUS_OK && name != nullptr && name_size > 0) {
        const std::size_t length = std::min<std::size_t>(record.name_length, name_size - 1);
        const std::size_t got = read_bytes(input, name, 1, length);
        name[got] = '\0';
        if (got != length) status = STATUS_IO_FAILED;
    }
    if (status != STATUS_OK) return status;
    cursor->record = record;
    cursor->local_header_offset = local_offset;
    return STATUS_OK;
}

ReaderStatus first_entry(DirectoryCursor* cursor) {
    if (cursor == nullptr) return STATUS_BAD_ARGUMENT;
    cursor->current_record_position = cursor->directory_offset;
    cursor->current_index = 0;
    const ReaderStatus status = read_directory_record(cursor);
    cursor->current_valid = status == STATUS_OK;
    return status;
}

ReaderStatus next_entry(DirectoryCursor* cursor) {
    if (cursor == nullptr) return STATUS_BAD_ARGUMENT;
    if (!cursor->current_valid || cursor->current_index + 1 >= cursor->entry_count) return STATUS_NO_MORE;
    const DirectoryRecord& record = cursor->record;
    cursor->current_index += 1;
    cursor->current_record_position += records::central::FIXED_SIZE + static_cast<std::uint64_t>(record.name_length) +
                                       record.extra_length + record.comment_length;
    const ReaderStatus status = read_directory_record(cursor);
    cursor->current_valid = status == STATUS_OK;
    return status;
}

void close_cursor(std::unique_ptr<DirectoryCursor> cursor) { cursor.reset(); }

}  // namespace quillon
