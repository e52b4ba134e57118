// The end of central directory record and the walk through the central directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "reader/archive_input.h"
#include "reader/reader_status.h"

namespace quillon {

// The end record is searched for in the archive's last END_SEARCH_WINDOW bytes: the fixed
// record plus the longest comment its 16-bit length can announce.
constexpr std::uint32_t END_SEARCH_WINDOW = 22 + 0xFFFF;

// The fixed fields of one central directory record, each widened to 32 bits.
struct DirectoryRecord {
    std::uint32_t version_made_by = 0;
    std::uint32_t version_needed = 0;
    std::uint32_t flags = 0;
    std::uint32_t method = 0;
    std::uint32_t dos_time_date = 0;  // time in the low 16 bits, date in the high 16 bits
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t name_length = 0;
    std::uint32_t extra_length = 0;
    std::uint32_t comment_length = 0;
    std::uint32_t disk_start = 0;
    std::uint32_t internal_attributes = 0;
    std::uint32_t external_attributes = 0;
};

struct EntryReadState;

// The reader's position in the central directory. Offsets are 64-bit so that an archive near
// 4 GiB with data before it cannot wrap them.
struct DirectoryCursor {
    DirectoryCursor() = default;
    DirectoryCursor(const DirectoryCursor&) = delete;
    DirectoryCursor& operator=(const DirectoryCursor&) = delete;
    // Closes an open entry; the input goes with the cursor.
    ~DirectoryCursor();

    std::unique_ptr<ArchiveInput> input;
    std::uint32_t entry_count = 0;
    std::uint32_t comment_length = 0;
    std::uint64_t bytes_before = 0;  // added to every offset stored in the archive
    std::uint32_t current_index = 0;
    std::uint64_t current_record_position = 0;  // counted like the central directory offset
    bool current_valid = false;
    std::uint64_t end_record_position = 0;
    std::uint32_t directory_size = 0;
    std::uint32_t directory_offset = 0;
    DirectoryRecord record;
    std::uint32_t local_header_offset = 0;
    EntryReadState* open_entry = nullptr;  // owned; see entry_data.h
    std::unique_ptr<bool[]> overlapping;   // one flag per entry, set at open; see entry_overlap.h
};

// Position of the end record counted from the archive's first byte, the occurrence nearest the
// end within END_SEARCH_WINDOW; -1 when there is none or the input cannot seek or be read.
std::int64_t find_end_record(ArchiveInput& input);

// Reads and checks the end record and puts a cursor on the first central record. Takes the
// input in every case; null (the input already released) when no end record is found, its
// fields cannot be read, it names another disk or two different counts, the central directory
// would end after it, or memory runs out. Walks the whole central directory once to mark the
// entries that overlap others (find_overlapping_entries). A bad first record does not fail the
// open: the cursor is then not valid.
std::unique_ptr<DirectoryCursor> open_cursor(std::unique_ptr<ArchiveInput> input);

// Reads the record at the current record position into the cursor's record and local header
// offset, and, when name is given, its first min(name length, name_size - 1) name bytes with a
// terminating zero. STATUS_OK; STATUS_BAD_ARGUMENT without a cursor; STATUS_IO_FAILED when a
// field or the name cannot be read; STATUS_BAD_ARCHIVE for a wrong signature. On failure the
// cursor keeps the record it had.
ReaderStatus read_directory_record(DirectoryCursor* cursor, char* name = nullptr, std::size_t name_size = 0);

// Moves to the first record and reads it; the current record is valid when that gives STATUS_OK.
// STATUS_BAD_ARGUMENT without a cursor, else the status of the read.
ReaderStatus first_entry(DirectoryCursor* cursor);

// Moves to the next record and reads it. STATUS_BAD_ARGUMENT without a cursor; STATUS_NO_MORE,
// changing nothing, when the current record is not valid or is the last one; else the status of
// the read (a record that fails leaves the cursor on it, not valid).
ReaderStatus next_entry(DirectoryCursor* cursor);

// Closes an open entry and releases the cursor with its input (closing an owned handle).
void close_cursor(std::unique_ptr<DirectoryCursor> cursor);

}  // namespace quillon
